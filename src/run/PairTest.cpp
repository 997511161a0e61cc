// Send Pairs: the out port plays a GPS receiver, one recorded GGA + RMC pair a tick.

#include "NmeaClock.h"
#include "PairSentences.h"
#include "TestRun.h"

#include <cstdint>

void TTestRun::PairTestTimeTimer()
{
    FTestTime.SetInterval(0);
    // Always the newest recorded pair; the other fifteen are kept but not played.
    const std::uint8_t PairIndex = 0;
    std::string Pair;
    std::uint32_t Written = 0;
    // A live clock, where one is set: both sentences of the pair carry the same moment.
    const auto Now = FPairClock ? FPairClock() : std::chrono::system_clock::time_point{};
    for (const auto* Sentences : {&GGASentences, &RMCSentences}) {
        if (PairIndex < Sentences->size())
            FLatestSent = FPairClock ? StampedAt((*Sentences)[PairIndex], Now) : (*Sentences)[PairIndex];
        Written += FOutCom.Send(FLatestSent);
        if (FObserver != nullptr)
            Pair += FLatestSent;
        SetLatest(FLatestSent);
    }
    if (FObserver != nullptr)
        FObserver->PairSent(Pair, Written);
    FTestTime.SetInterval(1000);
}
