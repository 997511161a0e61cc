#include "OutageWatch.h"

#include "Numbers.h"
#include "TermText.h"
#include "base/Exceptions.h"
#include "portnames/InventoryText.h"
#include "portnames/PortText.h"

#include <tuple>

namespace {

constexpr unsigned Every = 50; // ms

// The USB adapter at Text's port, where it is one.
std::optional<portnames::TDeviceInfo> AdapterAt(const portnames::TPortInventory& Inventory,
                                                const std::string& Path)
{
    std::optional<portnames::TDeviceInfo> D = Inventory.DeviceAt(Path);
    return D && !D->VendorId.empty() ? D : std::nullopt;
}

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
    try {
        const portnames::TPortInventory Inventory(portnames::SystemRoots());
        FOutAdapter = AdapterAt(Inventory, portnames::PortChoiceOf(FPorts.Out).Path);
        if (FPorts.Test == TTest::Echo)
            FInAdapter = AdapterAt(Inventory, portnames::PortChoiceOf(FPorts.In).Path);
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
        if (!*Adapter)
            continue;
        const std::optional<portnames::TDeviceInfo> Found = Now.DeviceAt(Choice->Path);
        if (!Found) {
            Present = false;
            return {};
        }
        if (!portnames::SameAdapter(**Adapter, *Found))
            return *Name + " came back as another adapter: " + portnames::DeviceSummary(*Found) + ", not "
                 + portnames::DeviceSummary(**Adapter);
    }
    return {};
}

bool TOutageWatch::Stop()
{
    FTimer.SetEnabled(false);
    if (!FRecord.InOutage())
        return false;
    FRecord.OutageEnded(false);
    FWhy = FGone + (FGone.find(" and ") == std::string::npos ? " was" : " were")
         + " still away when the run ended";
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
            SayLine(FErr, "portbench-cli: " + FGone + " back after "
                              + Fixed(FRecord.Outages().back().Seconds, 1) + " s; the run goes on");
            return;
        }
    } catch (const base::EError&) {
        // A route that leads nowhere yet: not back.
    }
    if (std::chrono::steady_clock::now() - FSince < FAllowed)
        return;
    std::string Words = FGone + " did not come back within "
                      + PlainNumber(static_cast<double>(FAllowed.count()) / 1000) + " s";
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
