#pragma once
// A recorded NMEA 0183 sentence brought to a given moment: the UTC time of a
// GGA or RMC, and the date of an RMC, replaced, the checksum made anew, the
// rest as recorded. So that a GPS-fed device sees a clock that moves.

#include <chrono>
#include <string>

// Sentence ("$GPGGA,...*HH\r\n") stamped with At (UTC, to the millisecond); a
// sentence of another kind, or of no such form, comes back as it was.
std::string StampedAt(const std::string& Sentence, std::chrono::system_clock::time_point At);
