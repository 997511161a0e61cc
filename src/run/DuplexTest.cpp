// The Echo Test: a random probe out on OutCom each tick, its echo expected back
// as a line on InCom before the next one.

#include "HexDump.h"
#include "MTRandomity.h"
#include "TestRun.h"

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

void TTestRun::InComLine(const std::string& Line)
{
    FLatestReceived = Line;
    FReplyArrived = true;
    if (FObserver != nullptr)
        FObserver->LineArrived(Line, FInCom.LineArrivedAt());
    // Brings the next tick forward instead of waiting out the second.
    FTestTime.SetInterval(1);
}

void TTestRun::DuplexTestTimeTimer()
{
    // No tick is due while this one runs.
    FTestTime.SetInterval(0);
    // The first collects a completed read, the second delivers what is buffered.
    FInCom.Poll();
    FInCom.Poll();

    TRunObserver::TJudgement Judgement;
    Judgement.Dropped = FInCom.Dropped();
    const auto Report = [this, &Judgement](TLogLine Line) {
        Log(Line);
        Judgement.Report.push_back(std::move(Line));
    };
    if (!FReplyArrived) {
        Judgement.Verdict = TRunObserver::TVerdict::Timeout;
        Judgement.Unended = FInCom.Received().size();
        Judgement.Waiting = FInCom.Received();
        Report(Stamped("Timeout."));
    } else if (FLatestReceived != FLatestSent) {
        Judgement.Verdict = TRunObserver::TVerdict::Mismatch;
        Report(Stamped("Data mismatch:"));
        Report({FLatestReceived + " <> " + FLatestSent, 0});
        Report({HexDump(FLatestReceived) + " <> " + HexDump(FLatestSent), 0});
        Report({"", 0});
    }
    if (FObserver != nullptr) {
        Judgement.Received = FLatestReceived;
        Judgement.Sent = FLatestSent;
        if (FObserver->Judged(Judgement) == TRunObserver::TNext::Stop)
            return; // the front end has what it asked for; no probe goes out unjudged
    }

    const std::string Probe = NextProbe();
    FLatestSent = Probe;
    FReplyArrived = false;
    const std::uint32_t Written = FOutCom.Send(Probe);
    if (FObserver != nullptr)
        FObserver->ProbeSent(Probe, Written);
    SetLatest(Probe);
    FTestTime.SetInterval(FReplyWait);
}
