#pragma once
// Checking NMEA 0183 sentences as a GPS consumer would.

#include <string>

// Empty when Sentence ("$...*HH", without its CR LF) is valid; otherwise why not.
std::string NmeaProblem(const std::string& Sentence);
