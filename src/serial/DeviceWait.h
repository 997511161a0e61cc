#pragma once
// Waiting, from a loop of one's own, for any of several devices to have
// input or to take output: what the cable tests do between their reads and
// writes. DeviceWaitPosix.cpp polls the descriptors; on Windows
// (DeviceWaitWin32.cpp) the devices' input events are waited on, and output
// has no event of its own: a device that is to take output ends the wait
// within a few milliseconds.

#include "SerialDevice.h"

#include <chrono>
#include <vector>

namespace serial {

struct TDeviceWait {
    enum class TFor { Input, Output };
    const TSerialDevice* Device = nullptr;
    TFor For = TFor::Input; // input waiting, or room to write
};

// Returns once any device is ready, or after Limit.
void WaitForDevices(const std::vector<TDeviceWait>& Devices, std::chrono::milliseconds Limit);

} // namespace serial
