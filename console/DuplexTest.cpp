// The Echo Test: a random probe out on OutCom each tick, its echo expected back
// as a line on InCom before the next one.

#include "HexDump.h"
#include "LogModel.h"
#include "MainUnit.h"
#include "random/MTRandomity.h"

namespace {

// Five draws, in order: first "=" second "," third "," fourth "," fifth.
std::string NextProbe()
{
    std::string Probe = std::to_string(MTRandom());
    Probe += '=';
    Probe += std::to_string(MTRandom());
    for (int I = 0; I < 3; ++I) {
        Probe += ',';
        Probe += std::to_string(MTRandom());
    }
    return Probe;
}

} // namespace

void TMainForm::InComLine(const std::string& Line)
{
    LatestReceived = Line;
    ReplyArrived = true;
    if (FRunObserver != nullptr)
        FRunObserver->LineArrived(Line);
    // Brings the next tick forward instead of waiting out the second.
    FTestTime.SetInterval(1);
}

void TMainForm::DuplexTestTimeTimer()
{
    // No tick is due while this one runs.
    FTestTime.SetInterval(0);
    // The first collects a completed read, the second delivers what is buffered.
    InCom->Poll();
    InCom->Poll();

    const std::size_t ReportFrom = Log().Count();
    TRunObserver::TVerdict Verdict = TRunObserver::TVerdict::Clean;
    if (!ReplyArrived) {
        Verdict = TRunObserver::TVerdict::Timeout;
        AppendStamped("Timeout.");
    } else if (LatestReceived != LatestSent) {
        Verdict = TRunObserver::TVerdict::Mismatch;
        AppendStamped("Data mismatch:");
        AppendLine(LatestReceived + " <> " + LatestSent);
        AppendLine(HexDump(LatestReceived) + " <> " + HexDump(LatestSent));
        AppendLine("");
    }
    if (FRunObserver != nullptr
        && FRunObserver->Judged({Verdict, LatestReceived, LatestSent, LogSince(ReportFrom)})
               == TRunObserver::TNext::Stop)
        return; // the front end has what it asked for; no probe goes out unjudged

    const std::string Probe = NextProbe();
    LatestSent = Probe;
    ReplyArrived = false;
    const std::uint32_t Written = OutCom->Send(Probe);
    if (FRunObserver != nullptr)
        FRunObserver->ProbeSent(Probe, Written);
    SetLatestLabelCaption(Probe);
    FTestTime.SetInterval(1000);
}
