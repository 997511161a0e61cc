#include "LineTermios.h"

#include <array>

namespace serial {
namespace {

struct TBaud {
    int Rate;
    speed_t Speed;
};

constexpr std::array<TBaud, 30> Bauds{
    {{50, B50},           {75, B75},           {110, B110},         {134, B134},
     {150, B150},         {200, B200},         {300, B300},         {600, B600},
     {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
     {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
     {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
     {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
     {3500000, B3500000}, {4000000, B4000000}}};

bool SpeedOf(int Rate, speed_t& Speed)
{
    for (const TBaud& B : Bauds)
        if (B.Rate == Rate) {
            Speed = B.Speed;
            return true;
        }
    return false;
}

int RateOf(speed_t Speed)
{
    for (const TBaud& B : Bauds)
        if (B.Speed == Speed)
            return B.Rate;
    return 0;
}

constexpr tcflag_t EchoFlags = ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE;

} // namespace

termios RawTermios(const termios& Found)
{
    termios T = Found;
    T.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT         // a break is not a signal
                                        | IGNPAR | PARMRK       // bytes with parity errors come as received,
                                        | INPCK                 // neither dropped nor marked
                                        | ISTRIP                // set again only where 7 bits took effect
                                        | INLCR | IGNCR | ICRNL // CR and LF stay as they came
                                        | IUCLC                 // no case folding
                                        // 0x11 and 0x13 are data. A Windows port keeps the driver's
                                        // flow control; Linux starts every tty with XON/XOFF on,
                                        // which would swallow those two bytes of a probe or reply.
                                        | IXON | IXOFF | IXANY | IMAXBEL);
    T.c_oflag &= ~static_cast<tcflag_t>(OPOST);   // no output processing (no LF -> CR LF)
    T.c_lflag &= ~static_cast<tcflag_t>(EchoFlags // never echo back to the far end
                                        | ICANON  // no line editing
                                        | ISIG    // ^C and friends are data
                                        | IEXTEN);
    T.c_cflag |= CLOCAL | CREAD; // ignore modem lines for open/close; enable the receiver
    // CRTSCTS is left as found: hardware flow control is the cable's business.
    // VMIN 1: on a non-blocking descriptor an empty read then reports EAGAIN; with
    // VMIN 0 it would return 0, which could not be told from a hang-up.
    T.c_cc[VMIN] = 1;
    T.c_cc[VTIME] = 0;
    return T;
}

bool ApplyLineSettings(termios& T, const TLineSettings& S)
{
    speed_t Speed = B0;
    if (!SpeedOf(S.BaudRate, Speed))
        return false;
    cfsetispeed(&T, Speed);
    cfsetospeed(&T, Speed);
    ApplyFormat(T, S);
    return true;
}

void ApplyFormat(termios& T, const TLineSettings& S)
{
    // CMSPAR too: a port left in mark or space parity by an earlier program
    // must come back to the parity asked for.
    T.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (S.ByteSize) {
    case 5: T.c_cflag |= CS5; break;
    case 6: T.c_cflag |= CS6; break;
    case 7: T.c_cflag |= CS7; break;
    default: T.c_cflag |= CS8; break;
    }
    switch (S.Parity) {
    case TParity::None: break;
    case TParity::Even: T.c_cflag |= PARENB; break;
    case TParity::Odd: T.c_cflag |= PARENB | PARODD; break;
    case TParity::Mark: T.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TParity::Space: T.c_cflag |= PARENB | CMSPAR; break;
    }
    if (S.StopBits == TStopBits::Two)
        T.c_cflag |= CSTOPB;
    if (S.Flow == TFlow::AsFound)
        return;
    T.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    T.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (S.Flow == TFlow::RtsCts)
        T.c_cflag |= CRTSCTS;
    else if (S.Flow == TFlow::XonXoff)
        T.c_iflag |= IXON | IXOFF;
}

TLineSettings LineSettingsOf(const termios& T)
{
    TLineSettings S;
    S.BaudRate = RateOf(cfgetospeed(&T));
    switch (T.c_cflag & CSIZE) {
    case CS5: S.ByteSize = 5; break;
    case CS6: S.ByteSize = 6; break;
    case CS7: S.ByteSize = 7; break;
    default: S.ByteSize = 8; break;
    }
    const bool Odd = (T.c_cflag & PARODD) != 0;
    if ((T.c_cflag & PARENB) == 0)
        S.Parity = TParity::None;
    else if ((T.c_cflag & CMSPAR) != 0)
        S.Parity = Odd ? TParity::Mark : TParity::Space;
    else
        S.Parity = Odd ? TParity::Odd : TParity::Even;
    S.StopBits = (T.c_cflag & CSTOPB) != 0 ? TStopBits::Two : TStopBits::One;
    if ((T.c_cflag & CRTSCTS) != 0)
        S.Flow = TFlow::RtsCts;
    else if ((T.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF))
        S.Flow = TFlow::XonXoff;
    else
        S.Flow = TFlow::None;
    return S;
}

termios MatchInputToLine(const termios& T)
{
    termios M = T;
    if ((T.c_cflag & CSIZE) == CS7)
        M.c_iflag |= ISTRIP;
    else
        M.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
    return M;
}

termios ClosingTermios(const termios& Found)
{
    termios T = Found;
    T.c_lflag &= ~EchoFlags;
    return T;
}

} // namespace serial
