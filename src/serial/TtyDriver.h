#pragma once
// TTtyDriver: the few driver calls whose answers depend on the hardware
// behind a tty: its termios settings, and the serial driver's flags (the
// low-latency flag). The system one calls the kernel; tests stand in for a
// driver that a pseudo-terminal cannot play (one that keeps 7 data bits, or
// knows the low-latency flag) on top of a real pty.

#include "ModemLines.h"

#include <termios.h>

namespace serial {

// The device's driver seam on Linux (SerialDevice.h names it TDeviceDriver).
class TDeviceDriver {
public:
    TDeviceDriver() = default;
    TDeviceDriver(const TDeviceDriver&) = delete;
    TDeviceDriver& operator=(const TDeviceDriver&) = delete;
    virtual ~TDeviceDriver() = default;

    virtual bool GetAttr(int Fd, termios& T) const;
    virtual bool SetAttr(int Fd, const termios& T) const;
    // The serial driver's ASYNC_* flags; false where the driver has none (a pty).
    virtual bool GetSerialFlags(int Fd, int& Flags) const;
    virtual bool SetSerialFlags(int Fd, int Flags) const;
    // A rate outside termios's speed table, and the rate held, whatever it is
    // (0 where it cannot be read).
    virtual bool SetRate(int Fd, int Rate) const;
    virtual int GetRate(int Fd) const;
    // The modem control lines; false where the driver has none (a pty).
    // SetModemLines sets the outputs (RTS, DTR, Loop) and leaves the inputs be.
    virtual bool GetModemLines(int Fd, TModemLines& Lines) const;
    virtual bool SetModemLines(int Fd, const TModemLines& Lines) const;
    // A break on the line while On.
    virtual bool SetBreak(int Fd, bool On) const;
    // The driver's error counters; false where it keeps none (a pty).
    virtual bool GetCounters(int Fd, TLineCounters& Counters) const;
    // Its counts of CTS changes and of bytes sent, and CTS held low under
    // RTS/CTS; false where it keeps no counts (a pty).
    virtual bool GetFlowSigns(int Fd, TFlowSigns& Signs) const;
};

using TTtyDriver = TDeviceDriver;

// The kernel's own (SystemDriver's).
const TTtyDriver& SystemTtyDriver();

} // namespace serial
