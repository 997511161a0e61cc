#include "LineRate.h"

#include "serial/LineFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cable {
namespace {

// The rates drivers and adapters fall back to, or round a rate to.
constexpr std::array<int, 33> StandardRates{
    50,     75,     110,    134,     150,     200,     300,     600,     1200,    1800,    2400,
    4800,   9600,   14400,  19200,   28800,   38400,   57600,   76800,   115200,  230400,  460800,
    500000, 576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// A stream this much over the line is beyond what reads in bursts can show
// of a line at its rate; within it, the line is taken as carried whole.
constexpr double Over = 1.02;
// Beyond this share of the line, whatever came back was paced by no wire.
constexpr double FarOver = 1.5;
// Well below: a good line, even a USB adapter's, carries more than this.
constexpr double WellBelow = 0.75;
// Above this rate an adapter may not keep up with its own line (USB full
// speed, a slow chip): a line well below it is told as its share, not as
// another rate.
constexpr int HighestJudgedBelow = 921600;
// How close to a standard rate a line must run to be said to run at it,
// and how steady its pace must be, window by window of the stream.
constexpr double NearRate = 0.03;
constexpr double Steady = 0.05;
constexpr double Window = 0.25; // s

// Whether the stream came at one pace: every quarter second's rate within
// Steady of the whole's, over four windows at least.
bool SteadyPace(const std::vector<TRatePoint>& Progress, double Rate)
{
    int Windows = 0;
    for (std::size_t From = 0, I = 1; I < Progress.size(); ++I) {
        const double Seconds = Progress[I].Seconds - Progress[From].Seconds;
        if (Seconds < Window)
            continue;
        const double Here = (Progress[I].Received - Progress[From].Received) / Seconds;
        // The last window may end with the stream, short of its bytes.
        if (std::abs(Here / Rate - 1) > Steady && I + 1 < Progress.size())
            return false;
        ++Windows;
        From = I;
    }
    return Windows >= 4;
}

// The standard rate within NearRate of Baud, other than Asked; 0 for none.
int StandardNear(double Baud, int Asked)
{
    for (const int Rate : StandardRates)
        if (Rate != Asked && std::abs(Baud / Rate - 1) <= NearRate)
            return Rate;
    return 0;
}

} // namespace

TRateReading ReadRate(double CharactersPerSecond, double Span, const std::vector<TRatePoint>& Progress,
                      const serial::TLineSettings& Line, bool Free, bool LineKnown)
{
    TRateReading R;
    if (CharactersPerSecond <= 0)
        return R;
    R.CharactersPerSecond = CharactersPerSecond;
    R.Kind = TRateReading::TKind::Carried;
    if (!LineKnown)
        return R;
    R.Share = CharactersPerSecond / serial::CharactersPerSecond(Line);
    const bool Long = Span >= RateSpanNeeded;
    R.Judged = Free && Long;
    const bool Below = R.Share < WellBelow && Line.BaudRate <= HighestJudgedBelow;
    if (R.Judged && (Below || (R.Share > Over && R.Share <= FarOver))
        && SteadyPace(Progress, CharactersPerSecond)) {
        R.RunsAt = StandardNear(CharactersPerSecond * serial::BitsPerCharacter(Line), Line.BaudRate);
        if (R.RunsAt != 0) {
            R.Kind = TRateReading::TKind::OtherRate;
            return R;
        }
    }
    if (R.Share > FarOver || (Long && R.Share > Over))
        R.Kind = TRateReading::TKind::Faster;
    return R;
}

} // namespace cable
