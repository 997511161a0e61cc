#pragma once
// TCableReturn: --reconnect for a cable test. A port of a wire that went
// away is let go, and tried every 50 ms under the name it was given (a COM
// number's route followed afresh) for at most the seconds allowed; back as
// the USB adapter it was, it is opened again as before and its wires go on.
// The outages are counted as the run's: one span while any port is away.

#include "CablePorts.h"
#include "Outage.h"
#include "cable/WireLoop.h"
#include "portnames/PortInventory.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class TCableReturn final : public cable::TDeviceReturn {
public:
    TCableReturn(TCablePorts& Ports, double Seconds, FILE* Err);

    void Away(const std::vector<std::size_t>& Wires, std::uint64_t Lost) override;
    TLook Look(std::size_t Wire, cable::TLoopWire& Devices) override;
    void Ended(std::size_t Wire) override;

    [[nodiscard]] const std::vector<TOutage>& Outages() const { return FOutages; }
    // Why the run could not go on: a port not back in time, back as another
    // adapter, or still away at its end; empty while none.
    [[nodiscard]] const std::string& Why() const { return FWhy; }

private:
    using TClock = std::chrono::steady_clock;
    struct TAwayPort {
        TClock::time_point Since;
        TClock::time_point LastTry;
        bool GaveUp = false;
    };
    // Tries Port again (every 50 ms at most): false where another adapter
    // came back under its name; Failed says why an open that was tried failed.
    bool TryBack(std::size_t Port, TClock::time_point Now, std::optional<serial::TOpenResult>& Failed);
    void GiveUp(std::string Why);
    [[nodiscard]] std::string Name(std::size_t Port) const;
    [[nodiscard]] std::vector<std::size_t> PortsOf(std::size_t Wire) const;
    // The last wire waiting is back, given up on or ended.
    void EndOutage(bool Recovered);
    [[nodiscard]] double Allowed() const { return static_cast<double>(FAllowed.count()) / 1000; }

    TCablePorts& FPorts;
    std::chrono::milliseconds FAllowed;
    FILE* FErr;
    TClock::time_point FStart = TClock::now();
    // Per port: the USB adapter the run began on, and whether it is away.
    std::vector<std::optional<portnames::TDeviceInfo>> FAdapters;
    std::vector<std::optional<TAwayPort>> FAway;
    std::vector<std::size_t> FWaiting;
    bool FInOutage = false;
    bool FOutageFailed = false;
    std::vector<TOutage> FOutages;
    std::string FWhy;
};
