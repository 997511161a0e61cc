// Send Pairs: the out port plays a GPS receiver, one recorded GGA + RMC pair a tick.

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
    for (const auto* Sentences : {&GGASentences, &RMCSentences}) {
        if (PairIndex < Sentences->size())
            FLatestSent = (*Sentences)[PairIndex];
        Written += FOutCom.Send(FLatestSent);
        if (FObserver != nullptr)
            Pair += FLatestSent;
        SetLatest(FLatestSent);
    }
    if (FObserver != nullptr)
        FObserver->PairSent(Pair, Written);
    FTestTime.SetInterval(1000);
}
