#pragma once
// TOutageWatch: a port gone during one pair's run. While the run is on it
// looks, every 50 ms, whether a port went away; then it holds the run (the
// record counts an outage, what was in flight lost to it). With no seconds
// allowed (no --reconnect) the run ends there, the port's loss said as such,
// not charged to the device. With --reconnect it tries every 50 ms to open
// the ports again under the names they were given (a COM number's route is
// followed afresh), for at most the seconds allowed. Back, the run goes on;
// not back in time, or back as another USB adapter than the one the run
// began on, the watch gives up and says so.

#include "RunRecord.h"
#include "base/TickTimer.h"
#include "portnames/PortInventory.h"
#include "run/TestRun.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TOutageWatch {
public:
    struct TPorts {
        TTest Test = TTest::Echo;
        std::string Out; // as given
        std::string In;
        std::string OutName; // as the reports name them
        std::string InName;
    };
    // GaveUp: a port did not come back in time; Why says which.
    TOutageWatch(TTestRun& Run, TRunRecord& Record, TPorts Ports, double Seconds, FILE* Err,
                 std::function<void()> GaveUp);
    TOutageWatch(const TOutageWatch&) = delete;
    TOutageWatch& operator=(const TOutageWatch&) = delete;
    ~TOutageWatch() = default;

    // The run ended: true where a port was still away then (Why says which).
    bool Stop();
    [[nodiscard]] const std::string& Why() const { return FWhy; }

private:
    void Tick();
    void Away();
    void TryBack();
    // Why, said; the run ends.
    void GiveUp(std::string Why);
    [[nodiscard]] double Allowed() const { return static_cast<double>(FAllowed.count()) / 1000; }

    TTestRun& FRun;
    TRunRecord& FRecord;
    TPorts FPorts;
    std::chrono::milliseconds FAllowed;
    FILE* FErr;
    std::function<void()> FGaveUp;
    base::TTimer FTimer;
    std::chrono::steady_clock::time_point FSince;
    // The adapters the run began on, where they are USB devices.
    std::optional<portnames::TDeviceInfo> FOutAdapter;
    std::optional<portnames::TDeviceInfo> FInAdapter;
    std::vector<std::string> FGone; // the ports away
    std::string FWhy;
};
