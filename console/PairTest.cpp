// Send Pairs: the out port plays a GPS receiver, one recorded GGA + RMC pair a tick.

#include "MainUnit.h"
#include "PairSentences.h"

#include <cstdint>

void TMainForm::PairTestTimeTimer()
{
    FTestTime.SetInterval(0);
    // Always the newest recorded pair; the other fifteen are kept but not played.
    const std::uint8_t PairIndex = 0;
    std::string Pair;
    std::uint32_t Written = 0;
    for (const auto* Sentences : {&GGASentences, &RMCSentences}) {
        if (PairIndex < Sentences->size())
            LatestSent = (*Sentences)[PairIndex];
        Written += OutCom->Send(LatestSent);
        if (FRunObserver != nullptr)
            Pair += LatestSent;
        SetLatestLabelCaption(LatestSent);
    }
    if (FRunObserver != nullptr)
        FRunObserver->PairSent(Pair, Written);
    FTestTime.SetInterval(1000);
}
