#include "ReaderPause.h"

namespace cable {
namespace {

using namespace std::chrono_literals;

// How often the signs are looked at while paused: each look is an ioctl or two.
constexpr auto LookEvery = 20ms;
// A sender offers bytes at least this often while the driver refuses them (a
// poll's longest wait, and some).
constexpr auto RefusedLately = 200ms;

std::optional<serial::TFlowSigns> Signs(const serial::TSerialDevice& Device)
{
    serial::TFlowSigns S;
    if (!Device.GetFlowSigns(S))
        return std::nullopt;
    return S;
}

std::uint64_t Moved(std::uint64_t Before, std::uint64_t After) { return After > Before ? After - Before : 0; }

} // namespace

void TReaderPause::Begin(TClock::time_point Now, std::uint64_t Sent, const serial::TSerialDevice& Out,
                         const serial::TSerialDevice& In, std::optional<std::uint64_t> Written)
{
    FBegun = true;
    FFrom = FLastTake = Now;
    FSentAtBegin = FSentAtLastTake = Sent;
    FOutAtBegin = Signs(Out);
    FInAtBegin = Signs(In);
    FWrittenAtBegin = Written;
    Look(Now, Out, In);
}

void TReaderPause::Took(TClock::time_point Now, std::uint64_t Took, std::uint64_t Sent)
{
    if (!Paused())
        return;
    if (Took == 0) {
        FLastRefusal = Now;
        return;
    }
    FLastTake = Now;
    FSentAtLastTake = Sent;
}

void TReaderPause::Look(TClock::time_point Now, const serial::TSerialDevice& Out,
                        const serial::TSerialDevice& In)
{
    if (!Paused() || (Now - FLastLook < LookEvery && Now != FFrom))
        return;
    FLastLook = Now;
    if (const auto S = Signs(Out)) {
        FResult.CtsHoldSeen = FResult.CtsHoldSeen || S->CtsHold;
        FResult.XoffHoldSeen = FResult.XoffHoldSeen || S->XoffHold;
    }
    if (const auto S = Signs(In))
        FResult.XoffSentSeen = FResult.XoffSentSeen || S->XoffSent;
}

bool TReaderPause::End(TClock::time_point Now, std::uint64_t Sent, bool MoreToSend, bool Cut)
{
    if (!Paused() || (Now - FFrom < FLength && !Cut))
        return false;
    FEnded = true;
    FResult.Seconds = std::chrono::duration<double>(Now - FFrom).count();
    FResult.From = FSentAtBegin;
    FResult.SentDuring = Sent - FSentAtBegin;
    // Held: the driver took nothing for the pause's last half at least, and
    // still refused bytes at its end: not for want of bytes to offer.
    FResult.HeldBack = MoreToSend && Now - FLastTake >= (Now - FFrom) / 2 && FLastRefusal
                    && *FLastRefusal > FLastTake && Now - *FLastRefusal <= RefusedLately;
    FResult.HeldAfter = FSentAtLastTake - FSentAtBegin;
    return true;
}

std::optional<TPauseResult> TReaderPause::Result(const serial::TSerialDevice* Out,
                                                 const serial::TSerialDevice* In,
                                                 std::optional<std::uint64_t> Written) const
{
    if (!FEnded)
        return std::nullopt;
    TPauseResult R = FResult;
    if (Out && FOutAtBegin)
        if (const auto S = Signs(*Out); S && S->Counted && FOutAtBegin->Counted)
            R.CtsChanges = Moved(FOutAtBegin->CtsChanges, S->CtsChanges);
    if (In && FInAtBegin && Written && FWrittenAtBegin)
        if (const auto S = Signs(*In); S && S->Counted && FInAtBegin->Counted)
            R.FlowCharactersSent
                = Moved(Moved(*FWrittenAtBegin, *Written), Moved(FInAtBegin->Transmitted, S->Transmitted));
    return R;
}

} // namespace cable
