/*
 * Takes an exclusive lock on a hidden file in the folder, and keeps it until the object is
 * destroyed. The lock decides who holds the folder; the PID written in the file is there only for
 * the message a refused device gives.
 */
#include "FolderHold.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

TFolderHold::TFolderHold(const std::string& Folder) : FPath(Folder + "/.portbench-vdevice.lock")
{
    // There is no O_TRUNC here: the file is opened before the lock is won, and truncating it would
    // wipe the holder's PID. O_NOFOLLOW refuses a symbolic link in its place.
    FFd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FFd < 0)
        throw std::runtime_error("cannot hold " + Folder + ": " + std::strerror(errno));
    if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        char Text[32] = {};
        const ssize_t N = ::pread(FFd, Text, sizeof Text - 1, 0);
        ::close(FFd);
        FFd = -1;
        // An empty or unreadable file gives "unknown".
        const std::string Pid
            = N > 0 ? std::to_string(std::strtol(Text, nullptr, 10)) : std::string("unknown");
        throw std::runtime_error(Folder + " is served by another portbench-vdevice (process " + Pid + ")");
    }
    const std::string Pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(FFd, 0) != 0
        || ::pwrite(FFd, Pid.data(), Pid.size(), 0) != static_cast<ssize_t>(Pid.size()))
        throw std::runtime_error("cannot hold " + Folder + ": " + std::strerror(errno));
}

TFolderHold::~TFolderHold()
{
    if (FFd < 0)
        return;
    ::unlink(FPath.c_str());
    ::close(FFd);
}
