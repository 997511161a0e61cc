#pragma once
// TCommDriver: the comm calls whose answers depend on the driver behind a
// COM port, its line settings (a DCB). The system one calls kernel32; tests
// stand in for a driver that keeps other settings than it was given.

#include <windows.h>

namespace serial {

class TCommDriver {
public:
    TCommDriver() = default;
    TCommDriver(const TCommDriver&) = delete;
    TCommDriver& operator=(const TCommDriver&) = delete;
    virtual ~TCommDriver() = default;

    virtual bool GetState(HANDLE Handle, DCB& Dcb) const;
    virtual bool SetState(HANDLE Handle, const DCB& Dcb) const;
};

// kernel32's own.
const TCommDriver& SystemCommDriver();

// The seam the port object and the run take, whatever the platform (on
// Linux, TtyDriver.h's).
using TDeviceDriver = TCommDriver;
inline const TDeviceDriver& SystemDriver() { return SystemCommDriver(); }

} // namespace serial
