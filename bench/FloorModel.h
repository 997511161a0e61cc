#pragma once
// The echo cycle's floor, from the design's own timers.
//
// A reply's last byte reaches the in port at time 0. The outstanding read
// completes after the 5 ms gap; the first poll tick after that collects it and
// re-arms the read, which restarts the 25 ms poll timer; the next poll tick
// delivers the line; InComLine sets the test tick to 1 ms; that tick sends the
// next probe. So the poll timer's phase is set by the previous collection,
// 26 ms before the previous probe went out, and the floor depends on the
// device's turnaround D (probe's first byte in to reply's last byte out):
//
//   cycle = 25 * ceil((D + 5 + 26) / 25),   floor = cycle - D
//
// For an instant device (D of a few ms) the cycle is 50 ms and the floor about
// 47 ms; with a random poll phase it would average 5 + 12.5 + 25 + 1 = 43.5 ms.

#include <cmath>

namespace bench {

struct TTimers {
    double Gap = 5;   // read interval time-out
    double Poll = 25; // poll timer period
    double Tick = 1;  // the echo tick brought forward by a line
};

// Time from the reply's last byte to the next probe's first byte, in ms.
inline double FloorLatency(double Turnaround, const TTimers& T = {})
{
    const double SincePollRestart = T.Poll + T.Tick + Turnaround + T.Gap;
    const double Collected = T.Poll * std::ceil(SincePollRestart / T.Poll);
    // The next probe goes Poll + Tick after the collection, and the collection
    // was counted from Poll + Tick before the previous probe: they cancel.
    const double Cycle = Collected;
    return Cycle - Turnaround;
}

} // namespace bench
