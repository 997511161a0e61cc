#pragma once
// OpenCablePort: a port for a cable test, opened as a test run opens its
// own: exclusively and under its lock, refused where other programs have it
// open too and Alone is asked, and at the line format asked, read back (a
// port whose driver did not take it does not open); without one, at the
// window's 19200 7E1 as the driver will have it.

#include "portnames/PortChoice.h"
#include "serial/LineSettings.h"
#include "serial/LocalDevice.h"
#include "serial/OpenResult.h"

#include <memory>
#include <optional>

namespace cable {

std::unique_ptr<serial::TSerialDevice>
OpenCablePort(const portnames::TPortChoice& Port, const std::optional<serial::TLineSettings>& Line,
              bool Alone, serial::TOpenResult& Why,
              const serial::TDeviceDriver& Driver = serial::SystemDriver());

} // namespace cable
