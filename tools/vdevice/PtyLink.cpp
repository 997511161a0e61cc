/*
 * Makes a pseudo-terminal in raw mode, publishes its slave under a link in the folder, and reads
 * and writes the master without blocking. The constructor does all the setup and throws if a port
 * cannot be made or linked. ReadAvailable and WriteSome rely on the O_NONBLOCK it sets on the
 * master: without it they would hang once the input is drained or the queue is full.
 */
#include "PtyLink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

TPtyLink::TPtyLink(const std::string& Folder, unsigned Number)
    : FLink(Folder + "/com" + std::to_string(Number))
{
    struct stat St {};
    // An old link may be replaced, dangling or not, but any other kind of file under that name
    // stops the setup.
    if (::lstat(FLink.c_str(), &St) == 0 && !S_ISLNK(St.st_mode))
        throw std::runtime_error(FLink + " exists and is not a link");
    termios Raw{};
    cfmakeraw(&Raw); // the far end neither echoes nor translates
    char Name[256] = {};
    int Master = -1;
    int Slave = -1;
    if (::openpty(&Master, &Slave, Name, &Raw, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    FMaster = serial::TFd(Master);
    FSlave = serial::TFd(Slave);
    FDevice = Name;
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
    ::fcntl(Master, F_SETFD, FD_CLOEXEC);
    ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
    ::unlink(FLink.c_str());
    if (::symlink(FDevice.c_str(), FLink.c_str()) != 0)
        throw std::runtime_error("cannot link " + FLink + ": " + std::strerror(errno));
}

TPtyLink::~TPtyLink() { ::unlink(FLink.c_str()); }

std::string TPtyLink::ReadAvailable() const
{
    std::string Got;
    char Buffer[4096];
    for (;;) {
        const ssize_t N = ::read(FMaster.Get(), Buffer, sizeof Buffer);
        // An interrupted read is tried again; no data, or another error, ends the loop with what
        // has been gathered.
        if (N > 0)
            Got.append(Buffer, static_cast<std::size_t>(N));
        else if (N < 0 && errno == EINTR)
            continue;
        else
            return Got;
    }
}

std::size_t TPtyLink::WriteSome(const std::string& Bytes) const
{
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(FMaster.Get(), Bytes.data() + Done, Bytes.size() - Done);
        if (N > 0)
            Done += static_cast<std::size_t>(N);
        else if (N < 0 && errno == EINTR)
            continue;
        else
            break; // full: nobody reads this port
    }
    // May be less than Bytes.size(); the caller has to keep the rest and offer it again.
    return Done;
}
