// TLocalDevice on a tty (see SerialDevice.h for the contract): one
// descriptor, non-blocking, whose calls never wait but Write's and
// WaitUntilSent's, bounded.

#include "LocalDevice.h"

#include "Fd.h"
#include "Holders.h"
#include "LineFormat.h"
#include "LineTermios.h"
#include "TtyDriver.h"
#include "UucpLock.h"
#include "WireFormat.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace serial {
namespace {

using TClock = std::chrono::steady_clock;

// Holds a descriptor's exclusive-use flag for an Open under way: a failure
// on any later step lets it go again; a device that opened keeps it.
class TExclusiveUse {
public:
    explicit TExclusiveUse(int Fd) : FFd(Fd) {}
    TExclusiveUse(const TExclusiveUse&) = delete;
    TExclusiveUse& operator=(const TExclusiveUse&) = delete;
    ~TExclusiveUse()
    {
        if (FFd >= 0)
            ::ioctl(FFd, TIOCNXCL);
    }
    void Keep() { FFd = -1; }

private:
    int FFd;
};

int QueuedOut(int Fd)
{
    int Queued = 0;
    if (::ioctl(Fd, TIOCOUTQ, &Queued) != 0)
        return 0;
    return Queued;
}

// A burst that began before the open goes on arriving after the flush (a
// bridge or an emulated UART hands over what it held, a little at a time):
// the rest of it is dropped too, up to the first quiet read interval, for at
// most a fifth of a second. A line that stays quiet costs one interval.
void DiscardBurstUnderWay(int Fd)
{
    constexpr int QuietMs = 5;
    const auto Until = TClock::now() + std::chrono::milliseconds(200);
    std::array<char, 4096> Drop{};
    while (TClock::now() < Until) {
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, QuietMs) <= 0 || (P.revents & POLLIN) == 0)
            return;
        if (::read(Fd, Drop.data(), Drop.size()) <= 0)
            return;
    }
}

} // namespace

struct TLocalDevice::TImpl {
    const TTtyDriver& Driver;
    // Declared before the descriptor, so that the lock goes after the device.
    std::unique_ptr<TUucpLock> Lock;
    TFd Fd;
    termios Original{};
    termios Current{};
    // The serial driver's flags found at open, where it has them.
    bool HasSerialFlags = false;
    int OriginalSerialFlags = 0;
    // The errno of the last line setting the driver refused, or 0.
    int LineError = 0;
    // The modem outputs found before the first SetModemLines, to put back.
    std::optional<TModemLines> ModemFound;

    // The device went away; every later read and write fails.
    bool Dead = false;

    TImpl(const TTtyDriver& TheDriver, TFd Descriptor) : Driver(TheDriver), Fd(std::move(Descriptor)) {}

    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    ~TImpl()
    {
        const int F = Fd.Get();
        ::ioctl(F, TIOCNXCL);
        if (ModemFound)
            Driver.SetModemLines(F, *ModemFound);
        // Output a UART still holds (a write that gave up) would make its close
        // wait up to 30 s. Only what the driver reports queued is dropped: a
        // pty reports nothing, and its flush would discard bytes that already
        // reached the far end but were not read there yet.
        if (QueuedOut(F) > 0)
            ::tcflush(F, TCOFLUSH);
        // The settings found at open come back, except echo: while anything
        // holds the tty open (a pty's far end does, a getty might) a restored
        // ECHO would send every byte the device sends straight back to it.
        Driver.SetAttr(F, ClosingTermios(Original));
        if (HasSerialFlags)
            Driver.SetSerialFlags(F, OriginalSerialFlags);
        // Closing the descriptor drops the flock; the lock file goes after it.
    }

    // Applies T and keeps what the driver really took.
    void Apply(const termios& T)
    {
        if (!Driver.SetAttr(Fd.Get(), T))
            LineError = errno;
        Current = T;
        Reread();
    }

    // Current as the driver holds it now.
    void Reread()
    {
        termios Took{};
        if (Driver.GetAttr(Fd.Get(), Took))
            Current = Took;
    }
};

TLocalDevice::TLocalDevice(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TLocalDevice::~TLocalDevice() = default;

std::vector<std::string> SystemLockFolders() { return TUucpLock::SystemFolders(); }

std::unique_ptr<TLocalDevice> TLocalDevice::Open(const std::string& Path, TOpenResult& Why,
                                                 const TTtyDriver& Driver,
                                                 const std::vector<std::string>& LockFolders)
{
    Why = {};
    const auto Fail = [&Why](TOpenError Error, int Errno = 0) {
        Why = TOpenResult::Of(Error, Errno);
        return nullptr;
    };
    if (Path.empty())
        return Fail(TOpenError::Nowhere);
    // Only a terminal device: a regular file, fifo or folder behind a port name
    // is refused before it is opened, and checked again on the descriptor.
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0)
        return Fail(errno == EACCES ? TOpenError::Denied : TOpenError::Absent, errno);
    if (!S_ISCHR(St.st_mode))
        return Fail(TOpenError::NotTerminal);
    // Opening the pseudo-terminal multiplexer would make a fresh master that
    // nobody reads: whatever the run wrote would vanish.
    if (IsPtyMultiplexer(St))
        return Fail(TOpenError::NotSerialDevice);
    TFd Fd(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!Fd.Valid()) {
        const int E = errno;
        if (E == EACCES || E == EPERM) {
            Fail(TOpenError::Denied, E);
            Why.Group = DeviceGroup(St);
            return nullptr;
        }
        if (E == EBUSY) {
            Fail(TOpenError::HeldExclusively, E);
            Why.LockPid = FlockHolder(St);
            Why.LockName = ProcessName(Why.LockPid);
            return nullptr;
        }
        if (E == ENOENT || E == ENODEV || E == ENXIO)
            return Fail(TOpenError::Absent, E);
        return Fail(TOpenError::Driver, E);
    }
    if (::fstat(Fd.Get(), &St) != 0 || !S_ISCHR(St.st_mode) || ::isatty(Fd.Get()) == 0)
        return Fail(TOpenError::NotTerminal);
    // A pseudo-terminal master under any other name is no port either.
    if (int Number = 0; ::ioctl(Fd.Get(), TIOCGPTN, &Number) == 0)
        return Fail(TOpenError::NotSerialDevice);
    // TIOCEXCL keeps later openers out, but not root; the flock covers root and
    // other descriptors of this same process.
    if (::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        Fail(TOpenError::HeldExclusively, errno);
        // Who holds it, where /proc/locks says (picocom and tio hold a port so).
        Why.LockPid = FlockHolder(St);
        Why.LockName = ProcessName(Why.LockPid);
        return nullptr;
    }
    if (::ioctl(Fd.Get(), TIOCEXCL) != 0)
        return Fail(TOpenError::Driver, errno);
    TExclusiveUse Exclusive(Fd.Get());
    // Programs that opened the port before us are seen only by their lock
    // file. It is named after the device itself, not the COM link to it, and
    // taken while we hold the device, so two of ours never race for it.
    std::unique_ptr<TUucpLock> Lock;
    TUucpLock::TStuck Stuck;
    if (const auto Taken = TUucpLock::Take(Path, LockFolders, Lock, &Stuck, &Why.TakenOver);
        Taken != TUucpLock::TResult::Taken) {
        Fail(TOpenError::Locked, Taken == TUucpLock::TResult::Stuck ? Stuck.Errno : 0);
        Why.LockPid = TUucpLock::Holder(Path, LockFolders);
        Why.LockName = ProcessName(Why.LockPid);
        if (Taken == TUucpLock::TResult::Stuck)
            Why.LockFile = Stuck.Path;
        return nullptr;
    }

    termios Original{};
    if (!Driver.GetAttr(Fd.Get(), Original))
        return Fail(TOpenError::Driver, errno);

    auto Impl = std::make_unique<TImpl>(Driver, std::move(Fd));
    // From here on the device's own destructor lets the flag go.
    Exclusive.Keep();
    Impl->Lock = std::move(Lock);
    Impl->Original = Original;
    Impl->Apply(RawTermios(Original));
    // A port opens empty, as a Windows one does: whatever reached it before it
    // was ours (a previous run's late reply, bytes a USB bridge held while it
    // was closed) met the old settings, which may have turned CR into LF.
    ::tcflush(Impl->Fd.Get(), TCIFLUSH);
    DiscardBurstUnderWay(Impl->Fd.Get());
    // USB bridges hold received bytes back (an FTDI up to 16 ms) unless asked
    // for low latency; a driver that refuses, or has no such flag, is left be.
    int Flags = 0;
    if (Driver.GetSerialFlags(Impl->Fd.Get(), Flags)) {
        Impl->HasSerialFlags = true;
        Impl->OriginalSerialFlags = Flags;
        if ((Flags & ASYNC_LOW_LATENCY) == 0)
            Driver.SetSerialFlags(Impl->Fd.Get(), Flags | static_cast<int>(ASYNC_LOW_LATENCY));
    }
    // Programs that had it open before us (ser2net takes no lock) stay: they may take our replies.
    Why.Openers = OtherOpeners(St);
    return std::unique_ptr<TLocalDevice>(new TLocalDevice(std::move(Impl)));
}

int TLocalDevice::LineError() const { return FImpl->LineError; }

TLineSettings TLocalDevice::GetCommState() const
{
    termios T{};
    if (!FImpl->Driver.GetAttr(FImpl->Fd.Get(), T))
        T = FImpl->Current;
    TLineSettings S = LineSettingsOf(T);
    // A rate outside the speed table is read as the kernel holds it.
    if (S.BaudRate == 0)
        S.BaudRate = FImpl->Driver.GetRate(FImpl->Fd.Get());
    return S;
}

bool TLocalDevice::SetCommState(const TLineSettings& Settings)
{
    FImpl->LineError = 0;
    termios T = FImpl->Current;
    const bool Standard = ApplyLineSettings(T, Settings);
    if (!Standard)
        ApplyFormat(T, Settings);
    // What the driver took is what the line runs: a pty keeps CS8, an adapter
    // may not do a rate. The input side then follows the data bits that stuck.
    FImpl->Apply(T);
    if (!Standard) {
        if (FImpl->Driver.SetRate(FImpl->Fd.Get(), Settings.BaudRate))
            FImpl->Reread();
        else
            FImpl->LineError = errno;
    }
    const termios Matched = MatchInputToLine(FImpl->Current);
    if (Matched.c_iflag != FImpl->Current.c_iflag)
        FImpl->Apply(Matched);
    return GetCommState().BaudRate == Settings.BaudRate;
}

std::uint32_t TLocalDevice::Write(const std::string& Data)
{
    const int F = FImpl->Fd.Get();
    if (Data.empty())
        return 0;
    TLineSettings Line = LineSettingsOf(FImpl->Current);
    if (Line.BaudRate <= 0)
        Line.BaudRate = FImpl->Driver.GetRate(FImpl->Fd.Get());
    if (Line.BaudRate <= 0)
        Line.BaudRate = OpenBaud;
    const auto Deadline = TClock::now() + WireTime(Data.size(), Line) + std::chrono::seconds(1);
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
    WaitUntilSent(std::chrono::milliseconds(std::max<long long>(MsLeft(), 0)));
    // Giving up: what the driver still holds will not go out. (A pseudo-terminal
    // reports nothing queued; what it took is already with the far end.)
    const auto Queued = static_cast<std::size_t>(QueuedOut(F));
    if (Queued > 0) {
        ::tcflush(F, TCOFLUSH);
        Done -= Queued < Done ? Queued : Done;
    }
    return static_cast<std::uint32_t>(Done);
}

long TLocalDevice::ReadSome(std::uint8_t* Buffer, std::size_t Size)
{
    TImpl& D = *FImpl;
    if (D.Dead)
        return -1;
    for (;;) {
        const ssize_t N = ::read(D.Fd.Get(), Buffer, Size);
        if (N > 0)
            return static_cast<long>(N);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        D.Dead = true; // end of file or an I/O error: the device went away
        return -1;
    }
}

long TLocalDevice::WriteSome(const std::uint8_t* Data, std::size_t Size)
{
    TImpl& D = *FImpl;
    if (D.Dead)
        return -1;
    for (;;) {
        const ssize_t N = ::write(D.Fd.Get(), Data, Size);
        if (N >= 0)
            return static_cast<long>(N);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        D.Dead = true;
        return -1;
    }
}

std::size_t TLocalDevice::OutputQueued() const
{
    return static_cast<std::size_t>(std::max(0, QueuedOut(FImpl->Fd.Get())));
}

bool TLocalDevice::WaitUntilSent(std::chrono::milliseconds Limit)
{
    const auto Until = TClock::now() + Limit;
    while (QueuedOut(FImpl->Fd.Get()) > 0) {
        if (TClock::now() >= Until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

base::TWaitHandle TLocalDevice::WaitHandle() const { return FImpl->Fd.Get(); }

bool TLocalDevice::Gone() const { return FImpl->Dead; }

bool TLocalDevice::GetModemLines(TModemLines& Lines) const
{
    return FImpl->Driver.GetModemLines(FImpl->Fd.Get(), Lines);
}

bool TLocalDevice::SetModemLines(const TModemLines& Lines)
{
    TImpl& D = *FImpl;
    if (!D.ModemFound) {
        TModemLines Found;
        if (!D.Driver.GetModemLines(D.Fd.Get(), Found))
            return false;
        D.ModemFound = Found;
    }
    return D.Driver.SetModemLines(D.Fd.Get(), Lines);
}

bool TLocalDevice::SetBreak(bool On) { return FImpl->Driver.SetBreak(FImpl->Fd.Get(), On); }

bool TLocalDevice::GetCounters(TLineCounters& Counters) const
{
    return FImpl->Driver.GetCounters(FImpl->Fd.Get(), Counters);
}

bool TLocalDevice::GetFlowSigns(TFlowSigns& Signs) const
{
    return FImpl->Driver.GetFlowSigns(FImpl->Fd.Get(), Signs);
}

} // namespace serial
