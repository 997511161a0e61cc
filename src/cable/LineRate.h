#pragma once
// What a loop's stream shows of the line's rate. A wire carries no more than
// its rate allows, so a stream back faster than that was paced by no wire (a
// pseudo-terminal, an emulator, a network port) and proves no rate. One back
// steadily at about another standard rate, well off the one asked, while
// nothing held the sender back, shows a driver or adapter that did not take
// the rate (below, only for lines up to 921600 baud, which every adapter
// keeps up with). Anything between is the line's own pace, said as a share
// of it.

#include "serial/LineSettings.h"

#include <vector>

namespace cable {

struct TRateReading {
    enum class TKind {
        NotMeasured, // too little came back to time
        Carried,     // at or below what the line carries
        Faster,      // more than the line can carry: no wire paced it
        OtherRate,   // at about another standard rate: the rate was not taken
    };
    TKind Kind = TKind::NotMeasured;
    double CharactersPerSecond = 0;
    // Of what the line carries at its most; 0 where the line is not known.
    double Share = 0;
    // OtherRate: the standard rate the line runs at.
    int RunsAt = 0;
    // Whether the stream was long and free enough for another rate to be told.
    bool Judged = false;
};

// A point of the stream's progress: seconds from its start, bytes back by then.
struct TRatePoint {
    double Seconds = 0;
    double Received = 0;
};

// The reading of a stream that came back at CharactersPerSecond over
// Span seconds (Progress: how it came). Free: the sender went as fast as the
// line took it (no rate of its own, no flow control that may hold it back).
// LineKnown: false where the line is a server's (raw TCP), not the one set.
TRateReading ReadRate(double CharactersPerSecond, double Span, const std::vector<TRatePoint>& Progress,
                      const serial::TLineSettings& Line, bool Free, bool LineKnown = true);

// The stream's span and steadiness needed before another rate is told.
inline constexpr double RateSpanNeeded = 1.0; // s

} // namespace cable
