/*
 * Opens the device's side of one port, either the master of a new pseudo-terminal or a terminal
 * that already exists, and moves raw bytes over it without blocking. Both constructors leave the
 * descriptor in FFar, which ReadAvailable and WriteSome use; the pseudo-terminal one also sets
 * FKeepOpen, FLink and FPty, which Fill and the destructor need. For a given terminal those three
 * stay empty, and that is how the other methods tell the two kinds apart.
 */
#include "FarEnd.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

TFarEnd::TFarEnd(const std::string& Folder, unsigned Number) : FLink(Folder + "/com" + std::to_string(Number))
{
    // lstat looks at the name itself, not at what it leads to, so a dangling link left by an
    // earlier run passes and is replaced below. A regular file or folder of that name is never
    // removed.
    struct stat St {};
    if (::lstat(FLink.c_str(), &St) == 0 && !S_ISLNK(St.st_mode))
        throw std::runtime_error(FLink + " exists and is not a link");
    termios Raw{};
    cfmakeraw(&Raw); // the far end neither echoes nor translates
    char Name[256] = {};
    int Master = -1;
    int Slave = -1;
    if (::openpty(&Master, &Slave, Name, &Raw, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    FFar = serial::TFd(Master);
    FKeepOpen = serial::TFd(Slave);
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
    ::fcntl(Master, F_SETFD, FD_CLOEXEC);
    ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
    ::unlink(FLink.c_str());
    // symlink fails on a name that exists, hence the unlink just before it.
    if (::symlink(Name, FLink.c_str()) != 0)
        throw std::runtime_error("cannot link " + FLink + ": " + std::strerror(errno));
    FPty = Name;
}

TFarEnd::TFarEnd(const std::string& Path)
{
    // O_NOCTTY keeps the opened terminal from becoming the device's controlling terminal.
    FFar = serial::TFd(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!FFar.Valid())
        throw std::runtime_error("cannot open " + Path + ": " + std::strerror(errno));
    termios T{};
    // This fails on anything but a terminal, so it is also the check of what Path names.
    if (::tcgetattr(FFar.Get(), &T) != 0)
        throw std::runtime_error(Path + " is not a terminal");
    cfmakeraw(&T);
    if (::tcsetattr(FFar.Get(), TCSANOW, &T) != 0)
        throw std::runtime_error("cannot make " + Path + " raw: " + std::strerror(errno));
}

TFarEnd::~TFarEnd()
{
    // A link the user has put in its place since is theirs, and stays.
    char Target[256] = {};
    // readlink writes no terminating zero, so the length N bounds the comparison. With no link of
    // ours N is -1 and nothing is removed.
    const ssize_t N = FLink.empty() ? -1 : ::readlink(FLink.c_str(), Target, sizeof Target - 1);
    if (N > 0 && std::string(Target, static_cast<std::size_t>(N)) == FPty)
        ::unlink(FLink.c_str());
}

std::string TFarEnd::ReadAvailable(std::size_t Max) const
{
    std::string Got;
    char Buffer[4096];
    while (Got.size() < Max) {
        // The request shrinks to what Max still allows: with Max 5000, one full read of 4096
        // leaves at most 904 for the next.
        const ssize_t N = ::read(FFar.Get(), Buffer, std::min(sizeof Buffer, Max - Got.size()));
        if (N > 0)
            Got.append(Buffer, static_cast<std::size_t>(N));
        else if (N < 0 && errno == EINTR)
            continue;
        else
            return Got;
    }
    return Got;
}

std::size_t TFarEnd::WriteSome(const std::string& Bytes) const
{
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(FFar.Get(), Bytes.data() + Done, Bytes.size() - Done);
        if (N > 0)
            Done += static_cast<std::size_t>(N);
        else if (N < 0 && errno == EINTR)
            continue;
        else
            break; // full: nobody reads this port
    }
    return Done;
}

std::size_t TFarEnd::Fill() const
{
    if (!FKeepOpen.Valid())
        return 0;
    const int Flags = ::fcntl(FKeepOpen.Get(), F_GETFL);
    ::fcntl(FKeepOpen.Get(), F_SETFL, Flags | O_NONBLOCK);
    const std::string Chunk(4096, '#');
    std::size_t Queued = 0;
    // The queue takes more once the kernel has moved what it holds along, so
    // it is full only when it has taken nothing for a while.
    int Idle = 0;
    // Ten refusals in a row, 5 ms apart, make about 50 ms without progress; one accepted write
    // starts the count again.
    while (Idle < 10) {
        const ssize_t N = ::write(FKeepOpen.Get(), Chunk.data(), Chunk.size());
        if (N > 0) {
            Queued += static_cast<std::size_t>(N);
            Idle = 0;
        } else if (N < 0 && errno != EINTR) {
            ++Idle;
            ::usleep(5000);
        }
    }
    ::fcntl(FKeepOpen.Get(), F_SETFL, Flags);
    return Queued;
}
