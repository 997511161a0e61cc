/*
 * Carries out device driver calls on a Linux tty through termios calls and serial ioctls, with
 * rates handed to the ArbitraryRate functions. The objects keep no state: each call works on the
 * descriptor it is given, which is neither opened nor closed here. The ioctl getters write their
 * output only once the request has succeeded, so a false return leaves the caller's value as it
 * was.
 */
#include "TtyDriver.h"

#include "LocalDevice.h"

#include "ArbitraryRate.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

// The UART loopback bit of the kernel's modem-line ioctls, which glibc's
// headers leave out.
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

namespace serial {

bool TTtyDriver::GetAttr(int Fd, termios& T) const { return ::tcgetattr(Fd, &T) == 0; }

// TCSANOW applies the change at once, without waiting for queued output or discarding input.
bool TTtyDriver::SetAttr(int Fd, const termios& T) const { return ::tcsetattr(Fd, TCSANOW, &T) == 0; }

bool TTtyDriver::GetSerialFlags(int Fd, int& Flags) const
{
    serial_struct S{};
    if (::ioctl(Fd, TIOCGSERIAL, &S) != 0)
        return false;
    Flags = S.flags;
    return true;
}

bool TTtyDriver::SetSerialFlags(int Fd, int Flags) const
{
    // TIOCSSERIAL takes the whole structure, so it is read first and the fields beside the flags
    // go back as they were.
    serial_struct S{};
    if (::ioctl(Fd, TIOCGSERIAL, &S) != 0)
        return false;
    S.flags = Flags;
    return ::ioctl(Fd, TIOCSSERIAL, &S) == 0;
}

bool TTtyDriver::SetRate(int Fd, int Rate) const { return SetArbitraryRate(Fd, Rate); }

int TTtyDriver::GetRate(int Fd) const { return ArbitraryRate(Fd); }

bool TTtyDriver::GetModemLines(int Fd, TModemLines& Lines) const
{
    int Bits = 0;
    if (::ioctl(Fd, TIOCMGET, &Bits) != 0)
        return false;
    Lines.Rts = (Bits & TIOCM_RTS) != 0;
    Lines.Dtr = (Bits & TIOCM_DTR) != 0;
    Lines.Loop = (Bits & TIOCM_LOOP) != 0;
    Lines.Cts = (Bits & TIOCM_CTS) != 0;
    Lines.Dsr = (Bits & TIOCM_DSR) != 0;
    Lines.Dcd = (Bits & TIOCM_CAR) != 0;
    Lines.Ri = (Bits & TIOCM_RNG) != 0;
    return true;
}

bool TTtyDriver::SetModemLines(int Fd, const TModemLines& Lines) const
{
    // Set and cleared apart, so that bits the driver knows beside ours (OUT1,
    // OUT2) stay as they are.
    const int On = (Lines.Rts ? TIOCM_RTS : 0) | (Lines.Dtr ? TIOCM_DTR : 0) | (Lines.Loop ? TIOCM_LOOP : 0);
    // With only Rts wanted, On is TIOCM_RTS and Off is TIOCM_DTR | TIOCM_LOOP.
    const int Off = (TIOCM_RTS | TIOCM_DTR | TIOCM_LOOP) & ~On;
    return (On == 0 || ::ioctl(Fd, TIOCMBIS, &On) == 0) && ::ioctl(Fd, TIOCMBIC, &Off) == 0;
}

bool TTtyDriver::SetBreak(int Fd, bool On) const { return ::ioctl(Fd, On ? TIOCSBRK : TIOCCBRK) == 0; }

bool TTtyDriver::GetCounters(int Fd, TLineCounters& Counters) const
{
    serial_icounter_struct C{};
    if (::ioctl(Fd, TIOCGICOUNT, &C) != 0)
        return false;
    // Going through unsigned keeps a count past INT_MAX positive: -2147483648 becomes 2147483648,
    // not a sign-extended 64-bit value.
    const auto U = [](int V) { return static_cast<std::uint64_t>(static_cast<unsigned>(V)); };
    Counters = {U(C.frame), U(C.parity), U(C.overrun), U(C.brk), U(C.buf_overrun)};
    return true;
}

bool TTtyDriver::GetFlowSigns(int Fd, TFlowSigns& Signs) const
{
    serial_icounter_struct C{};
    if (::ioctl(Fd, TIOCGICOUNT, &C) != 0)
        return false;
    Signs = {};
    Signs.Counted = true;
    Signs.CtsChanges = static_cast<unsigned>(C.cts);
    Signs.Transmitted = static_cast<unsigned>(C.tx);
    termios T{};
    TModemLines Lines;
    // A hold is worked out, not reported: CRTSCTS is on and CTS is low. If either query fails it
    // stays false, and the counts are still returned.
    Signs.CtsHold = GetAttr(Fd, T) && (T.c_cflag & CRTSCTS) != 0 && GetModemLines(Fd, Lines) && !Lines.Cts;
    return true;
}

const TTtyDriver& SystemTtyDriver()
{
    // Built on the first call and kept until exit, so the reference can be held.
    static const TTtyDriver Driver;
    return Driver;
}

const TDeviceDriver& SystemDriver() { return SystemTtyDriver(); }

} // namespace serial
