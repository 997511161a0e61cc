#include "OpenDevice.h"

#include "netport/NetAddress.h"
#include "netport/NetworkDevice.h"

namespace device {

bool IsNetworkPath(const std::string& Path) { return !netport::NetworkPortAt(Path).empty(); }

std::unique_ptr<serial::TSerialDevice> OpenDevice(const std::string& Path, serial::TOpenResult& Why,
                                                  const serial::TDeviceDriver& Driver)
{
    if (IsNetworkPath(Path))
        return netport::TNetworkDevice::Open(Path, Why);
    return serial::TLocalDevice::Open(Path, Why, Driver);
}

} // namespace device
