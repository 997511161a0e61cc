#include "OutageWatch.h"

#include "Numbers.h"
#include "TermText.h"
#include "base/Exceptions.h"
#include "portnames/PortText.h"

namespace {

constexpr unsigned Every = 50; // ms

std::string Joined(const std::vector<std::string>& Names)
{
    std::string Out;
    for (const std::string& N : Names)
        Out += (Out.empty() ? "" : " and ") + N;
    return Out;
}

} // namespace

TOutageWatch::TOutageWatch(TTestRun& Run, TRunRecord& Record, TPorts Ports, double Seconds, FILE* Err,
                           std::function<void()> GaveUp)
    : FRun(Run), FRecord(Record), FPorts(std::move(Ports)), FAllowed(static_cast<long>(Seconds * 1000)),
      FErr(Err), FGaveUp(std::move(GaveUp))
{
    FTimer.SetInterval(Every);
    FTimer.SetOnTimer([this] { Tick(); });
    FTimer.SetEnabled(true);
}

void TOutageWatch::Stop()
{
    FTimer.SetEnabled(false);
    FRecord.OutageEnded(false);
}

void TOutageWatch::Tick()
{
    if (FRecord.InOutage())
        TryBack();
    else if (FRun.OutCom().Gone() || (FPorts.Test == TTest::Echo && FRun.InCom().Gone()))
        Away();
}

void TOutageWatch::Away()
{
    std::vector<std::string> Names;
    if (FRun.OutCom().Gone())
        Names.push_back(FPorts.OutName);
    if (FPorts.Test == TTest::Echo && FRun.InCom().Gone())
        Names.push_back(FPorts.InName);
    FGone = Joined(Names);
    FRecord.OutageBegan(Names);
    FRun.Suspend();
    FSince = std::chrono::steady_clock::now();
    SayLine(FErr, "portbench-cli: " + FGone + " went away; waiting up to "
                      + PlainNumber(static_cast<double>(FAllowed.count()) / 1000) + " s for "
                      + (Names.size() == 1 ? "it" : "them") + " to come back");
}

void TOutageWatch::TryBack()
{
    std::vector<TPortRefusal> Why;
    try {
        const portnames::TPortChoice Out = portnames::PortChoiceOf(FPorts.Out);
        const portnames::TPortChoice In
            = FPorts.Test == TTest::Echo ? portnames::PortChoiceOf(FPorts.In) : portnames::TPortChoice{};
        if (FRun.Resume(FPorts.Test, Out, In, Why)) {
            FRecord.OutageEnded(true);
            SayLine(FErr, "portbench-cli: " + FGone + " back after "
                              + Fixed(FRecord.Outages().back().Seconds, 1) + " s; the run goes on");
            return;
        }
    } catch (const base::EError&) {
        // A route that leads nowhere yet: not back.
    }
    if (std::chrono::steady_clock::now() - FSince < FAllowed)
        return;
    FTimer.SetEnabled(false);
    FRecord.OutageEnded(false);
    FWhy = FGone + " did not come back within " + PlainNumber(static_cast<double>(FAllowed.count()) / 1000)
         + " s";
    if (!Why.empty())
        FWhy += " (" + portnames::OpenFailureText(Why.front().Port, Why.front().Why, Why.front().Other) + ")";
    FGaveUp();
}
