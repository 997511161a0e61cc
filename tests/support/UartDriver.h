#pragma once
// TUartDriver: a tty driver as a real UART or USB bridge answers, played over
// a pseudo-terminal. A pty keeps CS8 without parity whatever it is asked and
// has no serial flags; this one remembers the line format asked for and
// reports it back (or what its hardware can do instead), while every other
// flag (ISTRIP, echo, raw modes) goes to the real pty and works there.

#include "serial/TtyDriver.h"

#include <linux/serial.h>
#include <vector>

namespace testsupport {

class TUartDriver : public serial::TTtyDriver {
public:
    // The format bits a UART keeps and a pty drops.
    static constexpr tcflag_t FormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

    // The line as an earlier program left it.
    mutable tcflag_t Format = CS8;
    // Hardware that cannot do 7 data bits runs 8 instead.
    bool EightBitsOnly = false;
    // Serial flags: absent (as on a pty), or present and possibly refused.
    bool HasSerialFlags = true;
    bool RefuseSerialFlags = false;
    mutable int SerialFlags = 0;
    mutable std::vector<int> SerialFlagsSet;
    // A driver whose settings cannot be read.
    bool RefuseGetAttr = false;

    bool GetAttr(int Fd, termios& T) const override
    {
        if (RefuseGetAttr || !serial::TTtyDriver::GetAttr(Fd, T))
            return false;
        T.c_cflag = (T.c_cflag & ~FormatBits) | Format;
        return true;
    }

    bool SetAttr(int Fd, const termios& T) const override
    {
        Format = T.c_cflag & FormatBits;
        if (EightBitsOnly && (Format & CSIZE) != CS8)
            Format = (Format & ~static_cast<tcflag_t>(CSIZE)) | CS8;
        return serial::TTtyDriver::SetAttr(Fd, T);
    }

    bool GetSerialFlags(int /*Fd*/, int& Flags) const override
    {
        Flags = SerialFlags;
        return HasSerialFlags;
    }

    bool SetSerialFlags(int /*Fd*/, int Flags) const override
    {
        if (!HasSerialFlags || RefuseSerialFlags)
            return false;
        SerialFlags = Flags;
        SerialFlagsSet.push_back(Flags);
        return true;
    }
};

} // namespace testsupport
