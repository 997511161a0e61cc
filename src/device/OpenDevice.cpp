#include "OpenDevice.h"

#include "netport/NetAddress.h"

#ifndef _WIN32
#include "netport/NetworkDevice.h"
#endif

namespace device {

bool IsNetworkPath(const std::string& Path) { return !netport::NetworkPortAt(Path).empty(); }

std::unique_ptr<serial::TSerialDevice> OpenDevice(const std::string& Path, serial::TOpenResult& Why,
                                                  const serial::TDeviceDriver& Driver)
{
    if (IsNetworkPath(Path)) {
#ifdef _WIN32
        Why = serial::TOpenResult::Of(serial::TOpenError::NotAddress);
        Why.Detail = "this build for Windows reaches no network ports yet";
        return nullptr;
#else
        return netport::TNetworkDevice::Open(Path, Why);
#endif
    }
    return serial::TLocalDevice::Open(Path, Why, Driver);
}

} // namespace device
