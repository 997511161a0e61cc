#pragma once
// TCommDriver: the comm calls whose answers depend on the driver behind a
// COM port, its line settings (a DCB). The system one calls kernel32; tests
// stand in for a driver that keeps other settings than it was given.

#include <windows.h>

namespace serial {

// The device's driver seam on Windows (SerialDevice.h names it TDeviceDriver).
class TDeviceDriver {
public:
    TDeviceDriver() = default;
    TDeviceDriver(const TDeviceDriver&) = delete;
    TDeviceDriver& operator=(const TDeviceDriver&) = delete;
    virtual ~TDeviceDriver() = default;

    virtual bool GetState(HANDLE Handle, DCB& Dcb) const;
    virtual bool SetState(HANDLE Handle, const DCB& Dcb) const;
};

using TCommDriver = TDeviceDriver;

// kernel32's own (SystemDriver's).
const TCommDriver& SystemCommDriver();

} // namespace serial
