/*
 * Opens the device first, checks for other openers next and sets the line last, so a port refused
 * as shared has no line applied here.
 */
#include "CablePort.h"

#include "device/OpenDevice.h"
#include "serial/LineFormat.h"

namespace cable {

std::unique_ptr<serial::TSerialDevice> OpenCablePort(const portnames::TPortChoice& Port,
                                                     const std::optional<serial::TLineSettings>& Line,
                                                     bool Alone, serial::TOpenResult& Why,
                                                     const serial::TDeviceDriver& Driver)
{
    auto Device = device::OpenDevice(Port.Path, Why, Driver);
    if (!Device)
        return nullptr;
    if (Alone && !Why.Openers.empty()) {
        Why.Error = serial::TOpenError::OpenElsewhere;
        return nullptr;
    }
    if (!Line) {
        Device->SetCommState(serial::TestLine());
        return Device;
    }
    // An empty answer means the line was taken; otherwise it is the format the port holds,
    // reported beside the one asked.
    if (std::string Held = Device->TakeLine(*Line); !Held.empty()) {
        Why.Error = serial::TOpenError::LineRefused;
        // Read before the return destroys Device.
        Why.Errno = Device->LineError();
        Why.LineAsked = serial::LineFormatText(*Line);
        Why.LineHeld = std::move(Held);
        return nullptr;
    }
    return Device;
}

} // namespace cable
