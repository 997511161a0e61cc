// What a loop's stream shows of the line's rate, from its pace alone: a
// table of lines (good ones, a USB adapter's, wrong rates, unpaced ones) and
// the reading each must get. A good line must never read as another rate.

#include "cable/LineRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using cable::TRateReading;
using K = TRateReading::TKind;

// A stream back at Rate characters a second for Span seconds, a point every
// 50 ms; with Bursty, in uneven bursts (a pty, an emulator) around that rate.
std::vector<cable::TRatePoint> Pace(double Rate, double Span, bool Bursty)
{
    std::vector<cable::TRatePoint> Points;
    double Received = 0;
    for (int I = 0; I * 0.05 <= Span; ++I) {
        Points.push_back({I * 0.05, Received});
        const double Step = Rate * 0.05;
        Received += Bursty ? Step * (I % 4 == 0 ? 2.5 : 0.5) : Step;
    }
    return Points;
}

serial::TLineSettings Line(int Baud, int Bits = 8, serial::TParity Parity = serial::TParity::None)
{
    serial::TLineSettings L;
    L.BaudRate = Baud;
    L.ByteSize = Bits;
    L.Parity = Parity;
    L.StopBits = serial::TStopBits::One;
    L.Flow = serial::TFlow::None;
    return L;
}

TEST(LineRate, IsReadConservatively)
{
    struct TCase {
        const char* Name;
        double Rate; // characters a second back
        double Span;
        bool Bursty;
        serial::TLineSettings Line;
        bool Free;
        K Kind;
        int RunsAt;
    };
    const std::vector<TCase> Cases{
        {"a good line at its rate", 11520, 5, false, Line(115200), true, K::Carried, 0},
        {"a USB adapter's overhead", 0.93 * 11520, 5, false, Line(115200), true, K::Carried, 0},
        {"a driver that fell back to 9600", 960, 5, false, Line(115200), true, K::OtherRate, 9600},
        {"7E1 taken at 4800, not 19200", 4800 / 10.0, 3, false, Line(19200, 7, serial::TParity::Even), true,
         K::OtherRate, 4800},
        {"9300 asked, a perfect 9600 run", 960, 5, false, Line(9300), true, K::OtherRate, 9600},
        {"well below, but in bursts: no wire's pace", 960, 5, true, Line(115200), true, K::Carried, 0},
        {"well below, held back by the sender", 960, 5, false, Line(115200), false, K::Carried, 0},
        {"well below, too short a stream", 960, 0.6, false, Line(115200), true, K::Carried, 0},
        {"well below, no standard rate near", 0.6 * 11520, 5, false, Line(115200), true, K::Carried, 0},
        {"half of 3 Mbaud: an adapter that cannot keep up", 150000, 5, false, Line(3000000), true, K::Carried,
         0},
        {"a pty", 7e6, 0.01, true, Line(19200), true, K::Faster, 0},
        {"an emulator at 6 times the line", 6 * 11520, 2, true, Line(115200), true, K::Faster, 0},
        {"a little over, in a short stream", 1.2 * 11520, 0.3, false, Line(115200), true, K::Carried, 0},
        {"a little over, in a long one", 1.2 * 11520, 5, true, Line(115200), true, K::Faster, 0},
        {"nothing back", 0, 0, false, Line(115200), true, K::NotMeasured, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRateReading R
            = cable::ReadRate(C.Rate, C.Span, Pace(C.Rate, C.Span, C.Bursty), C.Line, C.Free);
        EXPECT_EQ(static_cast<int>(R.Kind), static_cast<int>(C.Kind));
        EXPECT_EQ(R.RunsAt, C.RunsAt);
        EXPECT_EQ(R.Judged, C.Free && C.Span >= cable::RateSpanNeeded && C.Rate > 0);
    }
    // Over raw TCP the line is the server's: what came back is said, held against nothing.
    const TRateReading Raw = cable::ReadRate(960, 5, Pace(960, 5, false), Line(115200), true, false);
    EXPECT_EQ(Raw.Kind, K::Carried);
    EXPECT_EQ(Raw.Share, 0);
    EXPECT_EQ(Raw.CharactersPerSecond, 960);
}

} // namespace
