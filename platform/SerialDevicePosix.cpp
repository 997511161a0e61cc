// POSIX termios implementation of TSerialDevice (see SerialDevice.h for the
// contract). One descriptor, non-blocking; the outstanding read is advanced by
// a socket notifier when bytes arrive, by a precise single-shot timer when the
// interval time-out runs out, and by every completion test, so no thread is
// needed and completion does not wait for the event loop to come round.

#include "SerialDevice.h"

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

using TClock = std::chrono::steady_clock;

// An owned file descriptor.
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : FFd(Fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TFd& operator=(TFd&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            FFd = std::exchange(Other.FFd, -1);
        }
        return *this;
    }
    ~TFd() { Reset(); }
    [[nodiscard]] int Get() const { return FFd; }
    [[nodiscard]] bool Valid() const { return FFd >= 0; }

private:
    void Reset()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    int FFd = -1;
};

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

// Raw channel: the device's bytes pass unchanged in both directions.
void MakeRaw(termios& T)
{
    T.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT         // a break is not a signal
                                        | PARMRK | INPCK        // no parity marks, no parity checks
                                        | ISTRIP                // keep the eighth bit
                                        | INLCR | IGNCR | ICRNL // CR and LF stay as they came
                                        | IXON | IXOFF | IXANY  // 0x11 and 0x13 are data
                                        | IMAXBEL);
    T.c_oflag &= ~static_cast<tcflag_t>(OPOST);       // no output processing (no LF -> CR LF)
    T.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL // never echo back to the far end
                                        | ICANON      // no line editing
                                        | ISIG        // ^C and friends are data
                                        | IEXTEN);
    T.c_cflag |= CLOCAL | CREAD; // ignore modem lines for open/close; enable the receiver
    // VMIN 1: on a non-blocking descriptor an empty read then reports EAGAIN; with
    // VMIN 0 it would return 0, which could not be told from a hang-up.
    T.c_cc[VMIN] = 1;
    T.c_cc[VTIME] = 0;
}

void ApplyFormat(termios& T, const TLineSettings& S)
{
    T.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    switch (S.ByteSize) {
    case 5: T.c_cflag |= CS5; break;
    case 6: T.c_cflag |= CS6; break;
    case 7: T.c_cflag |= CS7; break;
    default: T.c_cflag |= CS8; break;
    }
    if (S.Parity != TParity::None)
        T.c_cflag |= PARENB;
    if (S.Parity == TParity::Odd)
        T.c_cflag |= PARODD;
    if (S.StopBits == TStopBits::Two)
        T.c_cflag |= CSTOPB;
    // Hardware flow control (CRTSCTS) stays as the driver reports it.
}

TLineSettings FormatOf(const termios& T)
{
    TLineSettings S;
    S.BaudRate = RateOf(cfgetospeed(&T));
    switch (T.c_cflag & CSIZE) {
    case CS5: S.ByteSize = 5; break;
    case CS6: S.ByteSize = 6; break;
    case CS7: S.ByteSize = 7; break;
    default: S.ByteSize = 8; break;
    }
    S.Parity = (T.c_cflag & PARENB) == 0 ? TParity::None
             : (T.c_cflag & PARODD) != 0 ? TParity::Odd
                                         : TParity::Even;
    S.StopBits = (T.c_cflag & CSTOPB) != 0 ? TStopBits::Two : TStopBits::One;
    return S;
}

int OutputQueued(int Fd)
{
    int Queued = 0;
    if (::ioctl(Fd, TIOCOUTQ, &Queued) != 0)
        return 0;
    return Queued;
}

} // namespace

struct TSerialDevice::TImpl {
    TFd Fd;
    termios Original{};
    termios Current{};
    std::chrono::microseconds Interval{5000};

    // The outstanding read, if any.
    std::uint8_t* Buffer = nullptr;
    std::uint32_t Size = 0;
    TOverlapped* Pending = nullptr;
    TClock::time_point LatestByte;
    // The device went away; every later read fails.
    bool Dead = false;

    QSocketNotifier Notifier;
    QTimer GapTimer;

    explicit TImpl(TFd Descriptor) : Fd(std::move(Descriptor)), Notifier(Fd.Get(), QSocketNotifier::Read)
    {
        Notifier.setEnabled(false);
        QObject::connect(&Notifier, &QSocketNotifier::activated, [this] { Advance(); });
        GapTimer.setSingleShot(true);
        GapTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&GapTimer, &QTimer::timeout, [this] { Advance(); });
    }

    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    ~TImpl()
    {
        Notifier.setEnabled(false);
        const int F = Fd.Get();
        ::ioctl(F, TIOCNXCL);
        // Without the flush a real UART's close waits for unsent output, up to 30 s.
        ::tcflush(F, TCOFLUSH);
        ::tcsetattr(F, TCSANOW, &Original);
        // Closing the descriptor drops the flock.
    }

    // Reads what is waiting into the outstanding read; false when the device went away.
    bool Fill()
    {
        while (Pending->Transferred < Size) {
            const ssize_t N = ::read(Fd.Get(), Buffer + Pending->Transferred, Size - Pending->Transferred);
            if (N > 0) {
                Pending->Transferred += static_cast<std::uint32_t>(N);
                LatestByte = TClock::now();
            } else if (N < 0 && errno == EINTR) {
                continue;
            } else if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            } else {
                return false; // 0 is end of file: the far end hung up; EIO likewise
            }
        }
        return true;
    }

    void Finish(TOverlapped::TStatus Status)
    {
        Pending->Status = Status;
        Pending = nullptr;
        Buffer = nullptr;
        Notifier.setEnabled(false);
        GapTimer.stop();
    }

    void Advance()
    {
        if (Pending == nullptr)
            return;
        if (!Fill()) {
            Dead = true;
            // Bytes that came before the hang-up are still delivered.
            Finish(Pending->Transferred > 0 ? TOverlapped::TStatus::Completed : TOverlapped::TStatus::Failed);
            return;
        }
        if (Pending->Transferred == Size) {
            Finish(TOverlapped::TStatus::Completed);
            return;
        }
        if (Pending->Transferred == 0)
            return;
        const auto Quiet = TClock::now() - LatestByte;
        if (Quiet >= Interval) {
            Finish(TOverlapped::TStatus::Completed);
            return;
        }
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Interval - Quiet);
        GapTimer.start(static_cast<int>(Left.count()));
    }
};

TSerialDevice::TSerialDevice(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TSerialDevice::~TSerialDevice() = default;

std::unique_ptr<TSerialDevice> TSerialDevice::Open(const std::string& Path)
{
    if (Path.empty())
        return nullptr;
    // Only a terminal device: a regular file, fifo or folder behind a port name
    // is refused before it is opened, and checked again on the descriptor.
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0 || !S_ISCHR(St.st_mode))
        return nullptr;
    TFd Fd(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!Fd.Valid())
        return nullptr;
    if (::fstat(Fd.Get(), &St) != 0 || !S_ISCHR(St.st_mode) || ::isatty(Fd.Get()) == 0)
        return nullptr;
    // TIOCEXCL keeps other openers out but not root; the lock covers root and
    // other descriptors of this same process.
    if (::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    if (::ioctl(Fd.Get(), TIOCEXCL) != 0)
        return nullptr;

    termios Original{};
    if (::tcgetattr(Fd.Get(), &Original) != 0)
        return nullptr;
    termios Raw = Original;
    MakeRaw(Raw);
    ::tcsetattr(Fd.Get(), TCSANOW, &Raw);

    auto Impl = std::make_unique<TImpl>(std::move(Fd));
    Impl->Original = Original;
    Impl->Current = Raw;
    return std::unique_ptr<TSerialDevice>(new TSerialDevice(std::move(Impl)));
}

void TSerialDevice::SetReadIntervalTimeout(int Milliseconds)
{
    FImpl->Interval = std::chrono::milliseconds(Milliseconds);
}

TLineSettings TSerialDevice::GetCommState() const
{
    termios T{};
    if (::tcgetattr(FImpl->Fd.Get(), &T) == 0)
        FImpl->Current = T;
    return FormatOf(FImpl->Current);
}

bool TSerialDevice::SetCommState(const TLineSettings& Settings)
{
    termios T = FImpl->Current;
    ApplyFormat(T, Settings);
    speed_t Speed = B0;
    if (!SpeedOf(Settings.BaudRate, Speed))
        return false;
    cfsetispeed(&T, Speed);
    cfsetospeed(&T, Speed);
    if (::tcsetattr(FImpl->Fd.Get(), TCSANOW, &T) != 0)
        return false;
    // A pseudo-terminal silently keeps CS8; what was asked for is what we keep.
    FImpl->Current = T;
    return true;
}

TReadStart TSerialDevice::ReadFile(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead,
                                   TOverlapped& Overlapped)
{
    TImpl& D = *FImpl;
    if (D.Pending != nullptr)
        D.Finish(TOverlapped::TStatus::Failed);
    BytesRead = 0;
    Overlapped.Transferred = 0;
    Overlapped.Status = TOverlapped::TStatus::Pending;
    if (D.Dead || Size == 0) {
        Overlapped.Status = TOverlapped::TStatus::Failed;
        return TReadStart::Failed;
    }
    D.Pending = &Overlapped;
    D.Buffer = Buffer;
    D.Size = Size;
    D.Notifier.setEnabled(true);
    // What is already waiting: a full buffer (or a hang-up) completes at once,
    // fewer bytes arm the gap timer, nothing leaves the read to the notifier.
    D.Advance();
    switch (Overlapped.Status) {
    case TOverlapped::TStatus::Completed: BytesRead = Overlapped.Transferred; return TReadStart::Completed;
    case TOverlapped::TStatus::Failed: return TReadStart::Failed;
    default: return TReadStart::Pending;
    }
}

bool TSerialDevice::GetOverlappedResult(TOverlapped& Overlapped, std::uint32_t& BytesRead)
{
    if (FImpl->Pending == &Overlapped)
        FImpl->Advance();
    if (Overlapped.Status != TOverlapped::TStatus::Completed)
        return false;
    BytesRead = Overlapped.Transferred;
    return true;
}

std::uint32_t TSerialDevice::Write(const std::string& Data)
{
    const int F = FImpl->Fd.Get();
    if (Data.empty())
        return 0;
    int Rate = FormatOf(FImpl->Current).BaudRate;
    if (Rate <= 0)
        Rate = 9600;
    const auto WireTime
        = std::chrono::microseconds(static_cast<std::int64_t>(Data.size()) * 10 * 1'000'000 / Rate);
    const auto Deadline = TClock::now() + WireTime + std::chrono::seconds(1);
    const auto MsLeft = [&Deadline] {
        return std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    };

    std::size_t Done = 0;
    while (Done < Data.size()) {
        const ssize_t N = ::write(F, Data.data() + Done, Data.size() - Done);
        if (N > 0) {
            Done += static_cast<std::size_t>(N);
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto Left = MsLeft();
            if (Left <= 0)
                break;
            pollfd P{F, POLLOUT, 0};
            ::poll(&P, 1, static_cast<int>(Left));
            if ((P.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                break;
            continue;
        }
        break; // the device went away
    }
    // Wait for the bytes to leave the driver, as a Win32 write completes.
    while (OutputQueued(F) > 0 && MsLeft() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Giving up: what the driver still holds will not go out. (A pseudo-terminal
    // reports nothing queued; what it took is already with the far end.)
    const auto Queued = static_cast<std::size_t>(OutputQueued(F));
    if (Queued > 0) {
        ::tcflush(F, TCOFLUSH);
        Done -= Queued < Done ? Queued : Done;
    }
    return static_cast<std::uint32_t>(Done);
}

} // namespace platform
