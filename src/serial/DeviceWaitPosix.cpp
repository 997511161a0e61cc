/*
 * Gives each device one poll entry and blocks until one is ready or the limit passes, without
 * telling which. A negative limit counts as 0, because poll would wait without end.
 */
#include "DeviceWait.h"

#include <algorithm>
#include <poll.h>

namespace serial {

void WaitForDevices(const std::vector<TDeviceWait>& Devices, std::chrono::milliseconds Limit)
{
    std::vector<pollfd> Fds;
    Fds.reserve(Devices.size());
    for (const TDeviceWait& W : Devices) {
        const auto Fd = static_cast<int>(W.Device->WaitHandle());
        const short Events = W.For == TDeviceWait::TFor::Output ? POLLOUT : POLLIN;
        Fds.push_back({Fd, Events, 0});
    }
    ::poll(Fds.data(), Fds.size(), static_cast<int>(std::max<long long>(Limit.count(), 0)));
}

} // namespace serial
