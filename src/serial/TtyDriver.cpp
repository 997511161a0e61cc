#include "TtyDriver.h"

#include "ArbitraryRate.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace serial {

bool TTtyDriver::GetAttr(int Fd, termios& T) const { return ::tcgetattr(Fd, &T) == 0; }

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
    serial_struct S{};
    if (::ioctl(Fd, TIOCGSERIAL, &S) != 0)
        return false;
    S.flags = Flags;
    return ::ioctl(Fd, TIOCSSERIAL, &S) == 0;
}

bool TTtyDriver::SetRate(int Fd, int Rate) const { return SetArbitraryRate(Fd, Rate); }

int TTtyDriver::GetRate(int Fd) const { return ArbitraryRate(Fd); }

const TTtyDriver& SystemTtyDriver()
{
    static const TTtyDriver Driver;
    return Driver;
}

} // namespace serial
