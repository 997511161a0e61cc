#pragma once
// The ports of a cable test (loop, lines): the texts as given resolved,
// each device opened once as a run opens its own, what would not open said
// on standard error, the stale locks taken over and the other openers
// warned of, and, where asked, each port's UART put in its own loopback.

#include "Json.h"
#include "portnames/PortChoice.h"
#include "serial/LineSettings.h"
#include "serial/OpenResult.h"
#include "serial/SerialDevice.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A wire as given: a plug's Out and In are the same text.
struct TWirePorts {
    std::string Out;
    std::string In;
    bool Plug = true;
};

struct TCableWire {
    portnames::TPortChoice Out;
    portnames::TPortChoice In;
    bool Plug = true;
    serial::TSerialDevice* OutDevice = nullptr;
    serial::TSerialDevice* InDevice = nullptr;
    // The ports whose devices these are.
    std::size_t OutPort = 0;
    std::size_t InPort = 0;
};

class TCablePorts {
public:
    // False where a port text is no port, a port would not open or has no
    // loopback of its own; Why says which, RefusalsJson the ports refused.
    bool Open(const std::vector<TWirePorts>& Wires, const std::optional<serial::TLineSettings>& Line,
              bool Alone, bool ChipLoopback);
    // The devices go, and with them their locks; their settings come back.
    void Close();

    // A port that went away (--reconnect): its device let go, and, once it is
    // back under the name Now leads to, opened again as before (the line,
    // the lock, the UART's loopback); the wires on it get the new device.
    void Lose(std::size_t Port);
    bool Reopen(std::size_t Port, const portnames::TPortChoice& Now, serial::TOpenResult& Why);
    [[nodiscard]] bool IsOpen(std::size_t Port) const { return FPorts[Port].Device != nullptr; }
    [[nodiscard]] const std::string& Given(std::size_t Port) const { return FPorts[Port].Given; }
    [[nodiscard]] const portnames::TPortChoice& Choice(std::size_t Port) const { return FPorts[Port].Choice; }
    [[nodiscard]] std::size_t PortCount() const { return FPorts.size(); }

    [[nodiscard]] const std::vector<TCableWire>& Wires() const { return FWires; }
    [[nodiscard]] const std::string& Why() const { return FWhy; }
    [[nodiscard]] const TJson& RefusalsJson() const { return FRefusals; }
    // What the opens that went ahead found, for the summary: stale locks
    // taken over, other processes with a device open.
    [[nodiscard]] const TJson& TakenOverJson() const { return FTakenOver; }
    // The network ports that opened, with the addresses their servers were reached at.
    [[nodiscard]] const TJson& NetworkJson() const { return FNetwork; }
    [[nodiscard]] const TJson& AlsoOpenJson() const { return FAlsoOpen; }

private:
    struct TPort {
        std::string Given;
        portnames::TPortChoice Choice;
        std::unique_ptr<serial::TSerialDevice> Device;
        portnames::TPortChoice Other;
        // Other is a loopback plug on the same device, not the other end of its wire.
        bool TwoPlugs = false;
    };
    bool OpenAll(const std::vector<std::pair<std::size_t, std::size_t>>& WirePorts,
                 const std::optional<serial::TLineSettings>& Line, bool Alone,
                 std::vector<std::size_t>& DeviceOf);
    bool LoopEach();
    static bool LoopOne(const TPort& Port);
    // The wires on Port get Device as theirs.
    void Point(std::size_t Port, serial::TSerialDevice* Device);

    std::vector<TPort> FPorts;
    std::optional<serial::TLineSettings> FLine;
    bool FAlone = false;
    bool FChipLoopback = false;
    std::vector<TCableWire> FWires;
    std::string FWhy;
    TJson FRefusals = TJson::array();
    TJson FTakenOver = TJson::array();
    TJson FNetwork = TJson::array();
    TJson FAlsoOpen = TJson::array();
};
