#include "Holders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace serial {

std::string DeviceGroup(const struct stat& St)
{
    const group* G = ::getgrgid(St.st_gid);
    return G != nullptr ? std::string(G->gr_name) : std::string();
}

std::string ProcessName(pid_t Pid)
{
    if (Pid <= 0)
        return {};
    std::ifstream In("/proc/" + std::to_string(Pid) + "/comm");
    std::string Name;
    std::getline(In, Name);
    return Name;
}

pid_t FlockHolder(const struct stat& St)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF": the holder's PID, then
    // the file's device (major and minor in hex) and inode. Waiters ("->") hold nothing.
    std::ifstream Locks("/proc/locks");
    for (std::string Line; std::getline(Locks, Line);) {
        std::istringstream Fields(Line);
        std::string Id, Kind, Advisory, Mode, File;
        long Pid = 0;
        if (!(Fields >> Id >> Kind) || Kind != "FLOCK" || !(Fields >> Advisory >> Mode >> Pid >> File))
            continue;
        unsigned Major = 0, Minor = 0;
        unsigned long long Inode = 0;
        if (std::sscanf(File.c_str(), "%x:%x:%llu", &Major, &Minor, &Inode) != 3)
            continue;
        if (Major != major(St.st_dev) || Minor != minor(St.st_dev) || Inode != St.st_ino)
            continue;
        const auto Holder = static_cast<pid_t>(Pid);
        if (Holder > 0 && Holder != ::getpid() && (::kill(Holder, 0) == 0 || errno == EPERM))
            return Holder;
    }
    return 0;
}

} // namespace serial
