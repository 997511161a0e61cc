/*
 * Sorts port paths into network and local ones by asking netport::NetworkPortAt for a URL; an
 * empty answer means local. Both kinds come back as a serial::TSerialDevice, with Why handed on to
 * whichever open is called.
 */
#include "OpenDevice.h"

#include "netport/NetAddress.h"
#include "netport/NetworkDevice.h"
#include "serial/OpenResult.h"

namespace device {

bool IsNetworkPath(const std::string& Path) { return !netport::NetworkPortAt(Path).empty(); }

bool SamePort(const std::string& A, const std::string& B)
{
    // The network comparison runs only when the local one says no.
    return serial::SameDevice(A, B) || netport::SameNetworkPort(A, B);
}

std::unique_ptr<serial::TSerialDevice> OpenDevice(const std::string& Path, serial::TOpenResult& Why,
                                                  const serial::TDeviceDriver& Driver)
{
    // The link is followed once: what it held is what is opened.
    if (const std::string Url = netport::NetworkPortAt(Path); !Url.empty())
        return netport::TNetworkDevice::Open(Url, Why);
    // Driver counts only here; a network port ignores it.
    return serial::TLocalDevice::Open(Path, Why, Driver);
}

} // namespace device
