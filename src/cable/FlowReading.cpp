/*
 * Rules out one verdict after another, so the order counts: with flow control set, a single lost
 * byte outweighs any sign of holding back.
 */
#include "FlowReading.h"

namespace cable {

TFlowVerdict ReadFlow(const TPauseResult& Pause, serial::TFlow Flow, std::uint64_t Lost)
{
    const bool RtsCts = Flow == serial::TFlow::RtsCts;
    if (!RtsCts && Flow != serial::TFlow::XonXoff)
        return TFlowVerdict::Unset;
    if (Lost > 0)
        return TFlowVerdict::DidNotHold;
    if (!Pause.HeldBack)
        return TFlowVerdict::NotExercised;
    // An absent count reads as 0 and so shows nothing.
    const bool Shown
        = RtsCts ? Pause.CtsHoldSeen || Pause.CtsChanges.value_or(0) > 0
                 : Pause.XoffHoldSeen || Pause.XoffSentSeen || Pause.FlowCharactersSent.value_or(0) > 0;
    return Shown ? TFlowVerdict::Held : TFlowVerdict::NotProven;
}

bool FlowFailed(TFlowVerdict Verdict)
{
    // NotExercised and NotProven fail as well.
    return Verdict != TFlowVerdict::Held && Verdict != TFlowVerdict::Unset;
}

} // namespace cable
