/*
 * Brings the ports of a running cable test back after they vanish, and keeps a record of each
 * outage. Away lets the devices go and puts the wires on a waiting list; Look is then called again
 * and again for a wire until it answers Back or GaveUp; Ended takes out a wire that stops for
 * another reason. Losses that overlap form one outage, which closes when no wire waits any more. A
 * port shared by two wires is lost, tried and given up once for both.
 */
#include "CableReturn.h"

#include "TermText.h"
#include "base/Exceptions.h"
#include "portnames/PortText.h"
#include "portnames/SameAdapter.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// The least time between two tries at one port, however often Look is called.
constexpr auto Every = 50ms;

} // namespace

// Must be built while the ports are open: it notes which USB adapter stands behind each, to be
// handed to PortBack when the port returns. Seconds become whole milliseconds, so 2.5 allows 2500.
TCableReturn::TCableReturn(TCablePorts& Ports, double Seconds, FILE* Err)
    : FPorts(Ports), FAllowed(static_cast<long>(Seconds * 1000)), FErr(Err), FAdapters(Ports.PortCount()),
      FAway(Ports.PortCount())
{
    try {
        const portnames::TPortInventory Inventory(portnames::SystemRoots());
        for (std::size_t P = 0; P < FPorts.PortCount(); ++P)
            if (FPorts.IsOpen(P))
                FAdapters[P] = portnames::UsbAdapterAt(Inventory, FPorts.Choice(P).Path);
    } catch (const base::EError&) {
        // Without an inventory, any device back under the name will do.
    }
}

std::string TCableReturn::Name(std::size_t Port) const { return portnames::OpenedName(FPorts.Choice(Port)); }

std::vector<std::size_t> TCableReturn::PortsOf(std::size_t Wire) const
{
    const TCableWire& W = FPorts.Wires()[Wire];
    // A plug's two ends are one port, which must not be tried twice.
    if (W.OutPort == W.InPort)
        return {W.OutPort};
    return {W.OutPort, W.InPort};
}

void TCableReturn::Away(const std::vector<std::size_t>& Wires, std::uint64_t Lost)
{
    // One moment serves all the ports of this call, so their allowed time runs from the same
    // point.
    const auto Now = TClock::now();
    std::vector<std::string> Names;
    for (const std::size_t W : Wires) {
        // A wire may be reported again while it still waits; a second entry would be pointless, as
        // one answer settles it.
        if (std::find(FWaiting.begin(), FWaiting.end(), W) == FWaiting.end())
            FWaiting.push_back(W);
        for (const std::size_t P : PortsOf(W)) {
            if (FAway[P])
                continue;
            // Not looked for at once: the other ports of a device that goes are still going,
            // and one opened in that moment dies with them.
            FAway[P] = TAwayPort{Now, Now, false};
            FPorts.Lose(P);
            Names.push_back(Name(P));
        }
    }
    // A loss while others still wait joins the open outage, adding its ports and its Lost to the
    // same entry.
    if (!FInOutage) {
        FInOutage = true;
        FOutageFailed = false;
        FOutages.push_back({std::chrono::duration<double>(Now - FStart).count(), 0, {}, 0, false});
    }
    TOutage& O = FOutages.back();
    O.Ports.insert(O.Ports.end(), Names.begin(), Names.end());
    O.Lost += Lost;
    // Nothing is said when the ports had already gone with another wire.
    if (!Names.empty())
        SayLine(FErr, "portbench-cli: " + WentAwayText(Names, Allowed()));
}

cable::TDeviceReturn::TLook TCableReturn::Look(std::size_t Wire, cable::TLoopWire& Devices)
{
    const auto Now = TClock::now();
    const std::vector<std::size_t> Ports = PortsOf(Wire);
    std::vector<std::size_t> Still;
    std::optional<serial::TOpenResult> Failed;
    std::size_t FailedAt = 0;
    bool GaveUp = false;
    // Once one port has given up, the rest are not tried: the wire cannot work without both ends.
    for (const std::size_t P : Ports) {
        if (!FAway[P])
            continue;
        const bool Had = Failed.has_value();
        GaveUp = GaveUp || FAway[P]->GaveUp || !TryBack(P, Now, Failed);
        if (!Had && Failed)
            FailedAt = P;
        if (FAway[P])
            Still.push_back(P);
    }
    // Ports still away here have used up the time or go on waiting; the clock is that of the first
    // of them.
    if (!GaveUp && !Still.empty()) {
        if (Now - FAway[Still.front()]->Since < FAllowed)
            return TLook::Waiting;
        std::vector<std::string> Names;
        for (const std::size_t P : Still)
            Names.push_back(Name(P));
        std::string Words = NotBackText(Names, Allowed());
        if (Failed)
            Words += " (" + portnames::OpenFailureText(FPorts.Choice(FailedAt), *Failed, {}) + ")";
        // Marks the ports, so another wire on them gets GaveUp at its next Look without a second
        // message.
        for (const std::size_t P : Still)
            FAway[P]->GaveUp = true;
        GiveUp(Words);
        GaveUp = true;
    }
    std::erase(FWaiting, Wire);
    if (GaveUp) {
        if (FWaiting.empty())
            EndOutage(false);
        return TLook::GaveUp;
    }
    // Reopen has already set the new devices in the wire; they are copied to the caller, whose old
    // pointers are dead.
    const TCableWire& W = FPorts.Wires()[Wire];
    Devices.Out = W.OutDevice;
    Devices.In = W.InDevice;
    // One wire back does not make a recovery if another gave up or ended in the same outage.
    if (FWaiting.empty())
        EndOutage(!FOutageFailed);
    return TLook::Back;
}

void TCableReturn::Ended(std::size_t Wire)
{
    std::erase(FWaiting, Wire);
    FOutageFailed = true;
    if (!FWaiting.empty())
        return;
    std::vector<std::string> Names;
    // Ports that gave up were reported then, so only those still being waited for are named.
    for (std::size_t P = 0; P < FAway.size(); ++P)
        if (FAway[P] && !FAway[P]->GaveUp)
            Names.push_back(Name(P));
    if (!Names.empty() && FWhy.empty()) {
        FWhy = StillAwayText(Names);
        SayLine(FErr, "portbench-cli: " + FWhy);
    }
    EndOutage(false);
}

// Returns false only when the port is given up. True means either back or not yet, and the caller
// tells them apart by whether FAway still holds the port.
bool TCableReturn::TryBack(std::size_t Port, TClock::time_point Now,
                           std::optional<serial::TOpenResult>& Failed)
{
    TAwayPort& A = *FAway[Port];
    if (Now - A.LastTry < Every)
        return true;
    A.LastTry = Now;
    const portnames::TPortBack Back = portnames::PortBack(FPorts.Given(Port), FAdapters[Port], Name(Port));
    // A text here ends the wait at once, without using up the time allowed.
    if (!Back.Other.empty()) {
        A.GaveUp = true;
        GiveUp(Back.Other);
        return false;
    }
    if (!Back.Port)
        return true;
    try {
        serial::TOpenResult Why;
        if (FPorts.Reopen(Port, *Back.Port, Why)) {
            // The time allowed runs from the loss to a port that works again, its opening included.
            if (const auto Took = TClock::now() - A.Since; Took > FAllowed) {
                A.GaveUp = true;
                GiveUp(LateBackText({Name(Port)}, Allowed(), std::chrono::duration<double>(Took).count()));
                return false;
            }
            FAway[Port].reset();
        } else if (!Why)
            Failed = Why;
    } catch (const base::EError&) {
        // A port that went again as it was opened: not back.
    }
    return true;
}

void TCableReturn::GiveUp(std::string Why)
{
    FOutageFailed = true;
    SayLine(FErr, "portbench-cli: " + Why);
    // The first reason is the one kept; later ones are only printed.
    if (FWhy.empty())
        FWhy = std::move(Why);
}

void TCableReturn::EndOutage(bool Recovered)
{
    if (!FInOutage)
        return;
    FInOutage = false;
    TOutage& O = FOutages.back();
    // StartedAt counts from FStart as well: an outage begun at 12.0 and ended at 15.5 lasted 3.5
    // seconds.
    O.Seconds = std::chrono::duration<double>(TClock::now() - FStart).count() - O.StartedAt;
    O.Recovered = Recovered;
    if (Recovered)
        SayLine(FErr, "portbench-cli: " + BackText(O.Ports, O.Seconds));
}
