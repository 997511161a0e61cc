#include "OutageWatch.h"

#include "Outage.h"
#include "TermText.h"
#include "base/Exceptions.h"
#include "portnames/PortText.h"
#include "portnames/SameAdapter.h"

#include <tuple>

namespace {

constexpr unsigned Every = 50; // ms

} // namespace

TOutageWatch::TOutageWatch(TTestRun& Run, TRunRecord& Record, TPorts Ports, double Seconds, FILE* Err,
                           std::function<void()> GaveUp)
    : FRun(Run), FRecord(Record), FPorts(std::move(Ports)), FAllowed(static_cast<long>(Seconds * 1000)),
      FErr(Err), FGaveUp(std::move(GaveUp))
{
    try {
        const portnames::TPortInventory Inventory(portnames::SystemRoots());
        FOutAdapter = portnames::UsbAdapterAt(Inventory, portnames::PortChoiceOf(FPorts.Out).Path);
        if (FPorts.Test == TTest::Echo)
            FInAdapter = portnames::UsbAdapterAt(Inventory, portnames::PortChoiceOf(FPorts.In).Path);
    } catch (const base::EError&) {
        // The run opened these texts' ports: they name ports.
    }
    FTimer.SetInterval(Every);
    FTimer.SetOnTimer([this] { Tick(); });
    FTimer.SetEnabled(true);
}

std::string TOutageWatch::OtherAdapter(const portnames::TPortChoice& Out, const portnames::TPortChoice& In,
                                       bool& Present) const
{
    Present = true;
    if (!FOutAdapter && !FInAdapter)
        return {};
    const portnames::TPortInventory Now(portnames::SystemRoots());
    for (const auto& [Adapter, Choice, Name] :
         {std::tuple{&FOutAdapter, &Out, &FPorts.OutName}, std::tuple{&FInAdapter, &In, &FPorts.InName}}) {
        if (std::string Other = portnames::OtherAdapterText(Now, *Adapter, Choice->Path, *Name, Present);
            !Other.empty() || !Present)
            return Other;
    }
    return {};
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
    SayLine(FErr, "portbench-cli: " + WentAwayText(FGone, Allowed()));
}

void TOutageWatch::TryBack()
{
    std::vector<TPortRefusal> Why;
    try {
        const portnames::TPortChoice Out = portnames::PortChoiceOf(FPorts.Out);
        const portnames::TPortChoice In
            = FPorts.Test == TTest::Echo ? portnames::PortChoiceOf(FPorts.In) : portnames::TPortChoice{};
        // Until the names lead to a device again, nothing is read: a look at the
        // adapters scans the machine's processes, too much for every 50 ms.
        using portnames::TPortInventory;
        bool Present = TPortInventory::MayBeThere(Out.Path)
                    && (FPorts.Test != TTest::Echo || TPortInventory::MayBeThere(In.Path));
        if (const std::string Other = Present ? OtherAdapter(Out, In, Present) : std::string();
            !Other.empty()) {
            GiveUp(Other);
            return;
        }
        if (Present && FRun.Resume(FPorts.Test, Out, In, Why)) {
            FRecord.OutageEnded(true);
            SayLine(FErr, "portbench-cli: " + BackText(FGone, FRecord.Outages().back().Seconds));
            return;
        }
    } catch (const base::EError&) {
        // A route that leads nowhere yet: not back.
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
    FTimer.SetEnabled(false);
    FRecord.OutageEnded(false);
    FWhy = std::move(Why);
    SayLine(FErr, "portbench-cli: " + FWhy);
    FGaveUp();
}
