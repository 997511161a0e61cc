#include "OpenDevice.h"

#include "netport/NetAddress.h"
#include "netport/NetworkDevice.h"

namespace device {

bool IsNetworkPath(const std::string& Path) { return !netport::NetworkPortAt(Path).empty(); }

std::unique_ptr<serial::TSerialDevice> OpenDevice(const std::string& Path, serial::TOpenResult& Why,
                                                  const serial::TDeviceDriver& Driver)
{
    // The link is followed once: what it held is what is opened.
    if (const std::string Url = netport::NetworkPortAt(Path); !Url.empty())
        return netport::TNetworkDevice::Open(Url, Why);
    return serial::TLocalDevice::Open(Path, Why, Driver);
}

} // namespace device
