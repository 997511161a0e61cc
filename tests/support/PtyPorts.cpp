/*
 * Makes pty pairs and the com<n> links that lead to them. The test reads and writes the master
 * side, which never blocks, so the waiting is done with poll. A folder owns its ports and sets
 * PORTBENCH_PORTS for as long as it lives, then restores what was there before.
 */
#include "PtyPorts.h"

#include "portnames/PortNames.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

TPtyPort::TPtyPort()
{
    // Raw from the start, so the line neither echoes the test's bytes nor translates CR and LF.
    termios Raw{};
    cfmakeraw(&Raw);
    char Name[256] = {};
    if (::openpty(&FMaster, &FSlave, Name, &Raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    FSlavePath = Name;
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    ::fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(FSlave, F_SETFD, FD_CLOEXEC);
}

TPtyPort::~TPtyPort()
{
    if (FSlave >= 0)
        ::close(FSlave);
    if (FMaster >= 0)
        ::close(FMaster);
}

void TPtyPort::Write(const std::string& Bytes) const
{
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(FMaster, Bytes.data() + Done, Bytes.size() - Done);
        if (N > 0) {
            // A write may take only part: with 10 bytes to send and 4 taken, the next pass starts
            // at byte 4.
            Done += static_cast<std::size_t>(N);
        } else if (N < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full buffer is waited on for up to 100 ms at a time, then the write is tried
            // again.
            pollfd P{FMaster, POLLOUT, 0};
            ::poll(&P, 1, 100);
        } else {
            throw std::runtime_error("pty write failed");
        }
    }
}

std::string TPtyPort::ReadAvailable() const
{
    std::string Got;
    char Buffer[4096];
    for (;;) {
        const ssize_t N = ::read(FMaster, Buffer, sizeof Buffer);
        // Nothing waiting, a hang-up and a closed master all end the read alike, with what was
        // gathered so far.
        if (N <= 0)
            return Got;
        Got.append(Buffer, static_cast<std::size_t>(N));
    }
}

std::string TPtyPort::ReadFor(std::size_t Count, std::chrono::milliseconds Limit) const
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    std::string Got;
    while (Got.size() < Count) {
        // Rounded down to whole milliseconds, so less than 1 ms left counts as time up.
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            break;
        pollfd P{FMaster, POLLIN, 0};
        ::poll(&P, 1, static_cast<int>(Left.count()));
        // Takes all that is there, so the result can be longer than Count.
        Got += ReadAvailable();
    }
    return Got;
}

void TPtyPort::Vanish()
{
    if (FMaster >= 0)
        ::close(FMaster);
    // Keeps the destructor from closing the descriptor twice, and tells callers that test Master()
    // that the far end is gone.
    FMaster = -1;
}

TPortFolder::TPortFolder()
{
    if (const char* Previous = std::getenv("PORTBENCH_PORTS")) {
        // Kept apart from the value, so a variable that was set but empty is restored as empty and
        // not unset.
        FHadPrevious = true;
        FPrevious = Previous;
    }
    ::setenv("PORTBENCH_PORTS", Path().c_str(), 1);
}

TPortFolder::~TPortFolder()
{
    FPorts.clear();
    if (FHadPrevious)
        ::setenv("PORTBENCH_PORTS", FPrevious.c_str(), 1);
    else
        ::unsetenv("PORTBENCH_PORTS");
}

std::string ComPath(unsigned Number) { return portnames::ComRoute(Number).Path; }

std::string TPortFolder::PathOf(unsigned Number) const { return Path() + "/com" + std::to_string(Number); }

// Adding a number again replaces its link and destroys the earlier port, so references from the
// earlier call dangle and must be renewed.
TPtyPort& TPortFolder::Add(unsigned Number)
{
    auto Port = std::make_unique<TPtyPort>();
    ::unlink(PathOf(Number).c_str());
    if (::symlink(Port->SlavePath().c_str(), PathOf(Number).c_str()) != 0)
        throw std::runtime_error("symlink failed");
    auto& Slot = FPorts[Number];
    Slot = std::move(Port);
    return *Slot;
}

void TPortFolder::Remove(unsigned Number)
{
    ::unlink(PathOf(Number).c_str());
    FPorts.erase(Number);
}

} // namespace testsupport
