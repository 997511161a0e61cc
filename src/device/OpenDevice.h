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

// Whether A and B lead to one port: one device of this machine, or one
// network port as named (directly or through a link).
bool SamePort(const std::string& A, const std::string& B);

} // namespace device
