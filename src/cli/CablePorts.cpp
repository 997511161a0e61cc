/*
 * Owns the devices of a cable test and hands out wires that point at them. Open turns the texts
 * into a flat list of ports, opens each device through OpenAll and then builds the wires; wires
 * refer to ports by index and to devices by raw pointer. When a port goes away, Lose clears those
 * pointers and Reopen sets them again through Point, so the wires follow the device. What was
 * refused or noticed on opening is said on standard error and kept as JSON.
 */
#include "CablePorts.h"

#include "RefusalJson.h"
#include "TermText.h"
#include "base/ErrorReport.h"
#include "base/Exceptions.h"
#include "cable/CablePort.h"
#include "device/OpenDevice.h"
#include "portnames/PortText.h"

#include <algorithm>

// Appends to FPorts and FWires and does not clear them first. The three settings are stored
// because Reopen must open a port the same way later.
bool TCablePorts::Open(const std::vector<TWirePorts>& Wires, const std::optional<serial::TLineSettings>& Line,
                       bool Alone, bool ChipLoopback)
{
    FLine = Line;
    FAlone = Alone;
    FChipLoopback = ChipLoopback;
    // 1. The ports the texts name, one a plug, two a cable.
    std::vector<std::pair<std::size_t, std::size_t>> WirePorts;
    // A plug adds one port and a cable two: a plug A and a cable B to C give the ports A, B, C and
    // the index pairs (0,0) and (1,2). Indices are used because push_back may move the elements.
    try {
        for (const TWirePorts& W : Wires) {
            FPorts.push_back({W.Out, portnames::PortChoiceOf(W.Out), nullptr, {}});
            const std::size_t Out = FPorts.size() - 1;
            std::size_t In = Out;
            if (!W.Plug) {
                FPorts.push_back({W.In, portnames::PortChoiceOf(W.In), nullptr, {}});
                In = FPorts.size() - 1;
                // Each end keeps the other's choice, which the text of a failed open is given
                // later.
                FPorts[Out].Other = FPorts[In].Choice;
                FPorts[In].Other = FPorts[Out].Choice;
            }
            WirePorts.emplace_back(Out, In);
        }
    } catch (const base::EError& E) {
        SayLine(stderr, base::ReportText(E.Message()));
        FWhy = "a port text is no port";
        return false;
    }
    // 2. Each device opened once.
    std::vector<std::size_t> DeviceOf;
    if (!OpenAll(WirePorts, Line, Alone, DeviceOf)) {
        FWhy = "a port would not open";
        return false;
    }
    // Only reached when every port has a device, its own or a shared one. OutPort and InPort take
    // the index from DeviceOf, the port that owns the device, so Lose and Reopen on that port
    // reach every wire sharing it.
    for (std::size_t W = 0; W < Wires.size(); ++W) {
        const auto [Out, In] = WirePorts[W];
        FWires.push_back({FPorts[Out].Choice, FPorts[In].Choice, Wires[W].Plug,
                          FPorts[DeviceOf[Out]].Device.get(), FPorts[DeviceOf[In]].Device.get(),
                          DeviceOf[Out], DeviceOf[In]});
    }
    // 3. The UART's own loopback, where asked.
    if (ChipLoopback && !LoopEach()) {
        FWhy = "the driver has no loopback";
        return false;
    }
    return true;
}

// Fills DeviceOf for each port: its own index if it opens the device, an earlier index if it
// shares that one's, or Refused. A failure does not stop the loop, so the user hears of all the
// ports that failed in one go.
bool TCablePorts::OpenAll(const std::vector<std::pair<std::size_t, std::size_t>>& WirePorts,
                          const std::optional<serial::TLineSettings>& Line, bool Alone,
                          std::vector<std::size_t>& DeviceOf)
{
    // A device may carry one wire out and another back (a cable tested both
    // ways at once): it is opened once. Named twice in the same role, or
    // twice in one wire, it is one port of the test that another holds.
    const auto RoleOf = [&WirePorts](std::size_t Port) {
        // Gives 2 for a plug, 0 for the sending end of a cable and 1 for the receiving end.
        for (const auto& [Out, In] : WirePorts)
            if (Port == Out || Port == In)
                return Out == In ? 2 : Port == Out ? 0 : 1;
        return -1;
    };
    // One past the last index, so it cannot be mistaken for a port.
    const std::size_t Refused = FPorts.size();
    DeviceOf.assign(FPorts.size(), 0);
    std::vector<serial::TOpenResult> Why(FPorts.size());
    for (std::size_t I = 0; I < FPorts.size(); ++I) {
        TPort& P = FPorts[I];
        DeviceOf[I] = I;
        for (std::size_t J = 0; J < I; ++J) {
            // Compares only with ports that own their device. For the cables A to B and B to A the
            // ports are A, B, B, A: the third shares index 1 and the fourth index 0, so two
            // devices are opened for four ports.
            if (DeviceOf[J] != J || !device::SamePort(FPorts[J].Choice.Path, P.Choice.Path))
                continue;
            // A cable whose two ends are one device has differing roles too, so it needs this test
            // of its own to be refused.
            const bool OneWire = std::any_of(WirePorts.begin(), WirePorts.end(), [I, J](const auto& W) {
                return (W.first == I && W.second == J) || (W.first == J && W.second == I);
            });
            if (RoleOf(I) != 2 && RoleOf(J) != 2 && RoleOf(I) != RoleOf(J) && !OneWire) {
                DeviceOf[I] = J;
            } else {
                Why[I] = serial::TOpenResult::Of(serial::TOpenError::SameDevice);
                P.Other = FPorts[J].Choice;
                P.TwoPlugs = RoleOf(I) == 2 && RoleOf(J) == 2;
                DeviceOf[I] = Refused;
            }
            break;
        }
        if (DeviceOf[I] == I)
            P.Device = cable::OpenCablePort(P.Choice, Line, Alone, Why[I]);
    }
    bool All = true;
    for (std::size_t I = 0; I < FPorts.size(); ++I) {
        const TPort& P = FPorts[I];
        if (DeviceOf[I] == I && P.Device) {
            // A stale lock replaced, or another program on the port, is no failure, but the user hears of it.
            for (const serial::TStaleLock& L : Why[I].TakenOver) {
                SayLine(stderr, "portbench-cli: " + portnames::TakeoverText(P.Choice, L));
                FTakenOver.push_back(StaleLockJson("", P.Choice, L));
            }
            if (!Why[I].Openers.empty())
                SayLine(stderr, "portbench-cli: warning: " + portnames::SharedText(P.Choice, Why[I].Openers));
            for (const serial::TOpener& O : Why[I].Openers)
                FAlsoOpen.push_back(OpenerJson("", P.Choice, O));
            if (!Why[I].Reached.empty())
                FNetwork.push_back(NetworkPortJson("", P.Choice, Why[I].Reached));
            continue;
        }
        // Shares another port's device. If that one failed to open, its own turn in this loop has
        // already reported it, so nothing is said twice.
        if (DeviceOf[I] != Refused && DeviceOf[I] != I)
            continue;
        All = false;
        const std::string Text
            = P.TwoPlugs ? P.Other.Label + " and " + P.Choice.Label
                               + " are one device, given as two plugs; one port cannot be opened twice"
                         : portnames::OpenFailureText(P.Choice, Why[I], P.Other);
        SayLine(stderr, Text);
        FRefusals.push_back(RefusalJson("", P.Choice, Why[I], Text));
    }
    return All;
}

bool TCablePorts::LoopOne(const TPort& P)
{
    // The device puts the bit back as found when it closes.
    serial::TModemLines Lines;
    // Starts from the lines as they stand, so that setting the loop bit leaves the others as they
    // were read.
    if (!P.Device->GetModemLines(Lines)) {
        SayLine(stderr, "portbench-cli: " + P.Choice.Label
                            + " has no loopback of its own: its driver has no modem control lines"
                              " (a pseudo-terminal, say); test it with a loopback plug instead");
        return false;
    }
    Lines.Loop = true;
    serial::TModemLines Held;
    // Reads the bit back, because a driver may accept the call and still ignore the bit.
    if (!P.Device->SetModemLines(Lines) || !P.Device->GetModemLines(Held) || !Held.Loop) {
        SayLine(stderr, "portbench-cli: " + P.Choice.Label
                            + " has no loopback of its own: its driver did not take the loop bit");
        return false;
    }
    return true;
}

bool TCablePorts::LoopEach()
{
    // Stops at the first port that refuses. A port without a Device shares another's, which gets
    // its loop bit at its owner.
    return std::all_of(FPorts.begin(), FPorts.end(), [](const TPort& P) { return !P.Device || LoopOne(P); });
}

void TCablePorts::Point(std::size_t Port, serial::TSerialDevice* Device)
{
    for (TCableWire& W : FWires) {
        if (W.OutPort == Port)
            W.OutDevice = Device;
        if (W.InPort == Port)
            W.InDevice = Device;
    }
}

void TCablePorts::Lose(std::size_t Port)
{
    // The wires let go first, so none is left holding a pointer to the destroyed device.
    Point(Port, nullptr);
    FPorts[Port].Device.reset();
}

bool TCablePorts::Reopen(std::size_t Port, const portnames::TPortChoice& Now, serial::TOpenResult& Why)
{
    TPort& P = FPorts[Port];
    // Expects Lose to have come first: on failure the wires keep the null it gave them. Choice
    // stays as first resolved, even when Now leads elsewhere.
    P.Device = cable::OpenCablePort(Now, FLine, FAlone, Why);
    // A device back without its loopback would wait for bytes that never return, so it is closed
    // again and counts as not back.
    if (P.Device && FChipLoopback && !LoopOne(P))
        P.Device.reset();
    if (!P.Device)
        return false;
    Point(Port, P.Device.get());
    return true;
}

void TCablePorts::Close()
{
    // Wires go before the devices they point to. FWhy and the JSON arrays stay, so they can still
    // be read after closing.
    FWires.clear();
    FPorts.clear();
}
