// Send Pairs: the out port plays a GPS receiver, one recorded GGA + RMC pair a tick.

#include "MainUnit.h"
#include "PairSentences.h"

#include <cstdint>

void TMainForm::PairTestTimeTimer()
{
    FTestTime.SetInterval(0);
    // Always the newest recorded pair; the other fifteen are kept but not played.
    const std::uint8_t PairIndex = 0;
    for (const auto* Sentences : {&GGASentences, &RMCSentences}) {
        if (PairIndex < Sentences->size())
            LatestSent = (*Sentences)[PairIndex];
        const std::uint32_t Written = OutCom->Send(LatestSent);
        if (FRunObserver != nullptr)
            FRunObserver->Sent(LatestSent, Written);
        SetLatestLabelCaption(LatestSent);
    }
    FTestTime.SetInterval(1000);
}
