#pragma once
// The one place that knows every kind of serial device: a network port's
// name (rfc2217://, tcp://, or a link that holds one) opens a network
// device, anything else a device of this machine.

#include "serial/LocalDevice.h"

#include <memory>
#include <string>

namespace device {

std::unique_ptr<serial::TSerialDevice> OpenDevice(const std::string& Path, serial::TOpenResult& Why,
                                                  const serial::TDeviceDriver& Driver
                                                  = serial::SystemDriver());

// Whether Path names a network port, directly or through a link: no lock, no
// device number and no adapter stands behind it.
bool IsNetworkPath(const std::string& Path);

} // namespace device
