#include "OutageWatch.h"

#include "Outage.h"
#include "TermText.h"
#include "base/Exceptions.h"
#include "portnames/PortText.h"
#include "portnames/SameAdapter.h"

namespace {

constexpr unsigned Every = 50; // ms

} // namespace

TOutageWatch::TOutageWatch(TTestRun& Run, TRunRecord& Record, TPorts Ports, double Seconds, FILE* Err,
                           std::function<void()> GaveUp)
    : FRun(Run), FRecord(Record), FPorts(std::move(Ports)), FAllowed(static_cast<long>(Seconds * 1000)),
      FErr(Err), FGaveUp(std::move(GaveUp))
{
    // The adapters are looked for only where the run may wait for them to come back.
    if (FAllowed.count() > 0) {
        try {
            const portnames::TPortInventory Inventory(portnames::SystemRoots());
            FOutAdapter = portnames::UsbAdapterAt(Inventory, portnames::PortChoiceOf(FPorts.Out).Path);
            if (FPorts.Test == TTest::Echo)
                FInAdapter = portnames::UsbAdapterAt(Inventory, portnames::PortChoiceOf(FPorts.In).Path);
        } catch (const base::EError&) {
            // The run opened these texts' ports: they name ports.
        }
    }
    FTimer.SetInterval(Every);
    FTimer.SetOnTimer([this] { Tick(); });
    FTimer.SetEnabled(true);
}

bool TOutageWatch::Stop()
{
    FTimer.SetEnabled(false);
    if (!FRecord.InOutage())
        return false;
    FRecord.OutageEnded(false);
    FWhy = StillAwayText(FGone);
    SayLine(FErr, "portbench-cli: " + FWhy);
    return true;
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
    // A port whose device went too, before a read or write of it could see so,
    // is away as well: its name leads to nothing now.
    const auto Gone = [](TCom& Com, const std::string& Given) {
        try {
            return Com.Gone() || !portnames::TPortInventory::MayBeThere(portnames::PortChoiceOf(Given).Path);
        } catch (const base::EError&) {
            return true;
        }
    };
    std::vector<std::string> Names;
    if (Gone(FRun.OutCom(), FPorts.Out))
        Names.push_back(FPorts.OutName);
    if (FPorts.Test == TTest::Echo && Gone(FRun.InCom(), FPorts.In))
        Names.push_back(FPorts.InName);
    FGone = Names;
    FRecord.OutageBegan(Names);
    FRun.Suspend();
    FSince = std::chrono::steady_clock::now();
    if (FAllowed.count() == 0) {
        GiveUp(GoneText(FGone, FRecord.Outages().back().StartedAt));
        return;
    }
    SayLine(FErr, "portbench-cli: " + WentAwayText(FGone, Allowed()));
}

void TOutageWatch::TryBack()
{
    std::vector<TPortRefusal> Why;
    const portnames::TPortBack Out = portnames::PortBack(FPorts.Out, FOutAdapter, FPorts.OutName);
    // The in port is looked at once the out port is back: each look at an
    // adapter scans the machine's processes, too much for every 50 ms while
    // the other port is still away.
    const portnames::TPortBack In = FPorts.Test != TTest::Echo
                                      ? portnames::TPortBack{portnames::TPortChoice{}, {}}
                                  : Out.Port ? portnames::PortBack(FPorts.In, FInAdapter, FPorts.InName)
                                             : portnames::TPortBack{};
    if (!Out.Other.empty() || !In.Other.empty()) {
        GiveUp(!Out.Other.empty() ? Out.Other : In.Other);
        return;
    }
    try {
        if (Out.Port && In.Port && FRun.Resume(FPorts.Test, *Out.Port, *In.Port, Why)) {
            // The time allowed runs from the loss to a port that works again, its opening included.
            if (const auto Took = std::chrono::steady_clock::now() - FSince; Took > FAllowed) {
                FRun.Suspend();
                GiveUp(LateBackText(FGone, Allowed(), std::chrono::duration<double>(Took).count()));
                return;
            }
            FRecord.OutageEnded(true);
            SayLine(FErr, "portbench-cli: " + BackText(FGone, FRecord.Outages().back().Seconds));
            return;
        }
    } catch (const base::EError&) {
        // A port that went again as it was opened: not back.
    }
    if (std::chrono::steady_clock::now() - FSince < FAllowed)
        return;
    std::string Words = NotBackText(FGone, Allowed());
    if (!Why.empty())
        Words
            += " (" + portnames::OpenFailureText(Why.front().Port, Why.front().Why, Why.front().Other) + ")";
    GiveUp(Words);
}

void TOutageWatch::GiveUp(std::string Why)
{
    // The timer goes off first, so that no later tick tries again. FGaveUp comes last, when the
    // record and FWhy are already settled for whoever it calls.
    FTimer.SetEnabled(false);
    FRecord.OutageEnded(false);
    FWhy = std::move(Why);
    SayLine(FErr, "portbench-cli: " + FWhy);
    FGaveUp();
}
