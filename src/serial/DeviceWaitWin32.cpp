#include "DeviceWait.h"

#include <algorithm>
#include <windows.h>

namespace serial {

void WaitForDevices(const std::vector<TDeviceWait>& Devices, std::chrono::milliseconds Limit)
{
    std::vector<HANDLE> Events;
    bool Output = false;
    for (const TDeviceWait& W : Devices) {
        if (W.For == TDeviceWait::TFor::Output)
            Output = true;
        else
            Events.push_back(reinterpret_cast<HANDLE>(W.Device->WaitHandle()));
    }
    // A write under way completes by itself; a loop that has more to write
    // looks again soon.
    auto Ms = static_cast<DWORD>(std::max<long long>(Limit.count(), 0));
    if (Output)
        Ms = std::min<DWORD>(Ms, 2);
    // WaitForMultipleObjects takes at most 64; past that, the first 64 and the time limit.
    const auto Count = static_cast<DWORD>(std::min<std::size_t>(Events.size(), MAXIMUM_WAIT_OBJECTS));
    if (Count == 0)
        ::Sleep(Ms);
    else
        ::WaitForMultipleObjects(Count, Events.data(), FALSE, Ms);
}

} // namespace serial
