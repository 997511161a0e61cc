#include "ArbitraryRate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {

bool SetArbitraryRate(int Fd, int Rate)
{
    termios2 T{};
    if (Rate <= 0 || ::ioctl(Fd, TCGETS2, &T) != 0)
        return false;
    // The input rate follows the output's when its own bits are zero.
    T.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    T.c_cflag |= BOTHER;
    T.c_ospeed = static_cast<speed_t>(Rate);
    T.c_ispeed = static_cast<speed_t>(Rate);
    return ::ioctl(Fd, TCSETS2, &T) == 0;
}

int ArbitraryRate(int Fd)
{
    termios2 T{};
    if (::ioctl(Fd, TCGETS2, &T) != 0)
        return 0;
    return static_cast<int>(T.c_ospeed);
}

} // namespace serial
