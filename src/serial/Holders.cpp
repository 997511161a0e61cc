/*
 * Answers who owns or holds a device from its stat data, the group database and /proc. FlockHolder
 * matches the file against the kernel's lock list, while Scan takes one snapshot of the character
 * devices other processes have open and Of looks a device up in it. One snapshot can serve many
 * lookups; OtherOpeners takes a new one each call. Processes whose descriptors cannot be read are
 * passed over, so an empty answer does not prove the device is free.
 */
#include "Holders.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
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
        // A waiter's line has "->" as its second field, so the test on Kind drops it.
        if (!(Fields >> Id >> Kind) || Kind != "FLOCK" || !(Fields >> Advisory >> Mode >> Pid >> File))
            continue;
        unsigned Major = 0, Minor = 0;
        unsigned long long Inode = 0;
        if (std::sscanf(File.c_str(), "%x:%x:%llu", &Major, &Minor, &Inode) != 3)
            continue;
        // st_dev and st_ino identify the node on its filesystem, not the device behind it
        // (st_rdev): "00:1a:5" is major 0, minor 26, inode 5.
        if (Major != major(St.st_dev) || Minor != minor(St.st_dev) || Inode != St.st_ino)
            continue;
        const auto Holder = static_cast<pid_t>(Pid);
        // Signal 0 only probes for existence, and EPERM means the process lives under another
        // user. The test for a positive PID comes first because kill takes 0 and negative numbers
        // as process groups.
        if (Holder > 0 && Holder != ::getpid() && (::kill(Holder, 0) == 0 || errno == EPERM))
            return Holder;
    }
    return 0;
}

bool IsPtyMultiplexer(const struct stat& St) { return major(St.st_rdev) == 5 && minor(St.st_rdev) == 2; }

namespace {

// The index of the pseudo-terminal whose slave St is (/dev/pts/N), or -1.
int PtyIndex(const struct stat& St)
{
    const unsigned Major = major(St.st_rdev);
    // Each major covers 256 terminals: major 137, minor 4 is index 260.
    return Major >= 136 && Major <= 143 ? static_cast<int>((Major - 136) * 256 + minor(St.st_rdev)) : -1;
}

// The pseudo-terminal a master descriptor belongs to ("tty-index:" in its fdinfo), or -1.
int MasterIndex(const std::string& Process, const char* Fd)
{
    std::ifstream Info(Process + "/fdinfo/" + Fd);
    for (std::string Line; std::getline(Info, Line);)
        if (Line.rfind("tty-index:", 0) == 0)
            return std::atoi(Line.c_str() + 10);
    return -1;
}

} // namespace

TOpenDevices TOpenDevices::Scan()
{
    TOpenDevices Found;
    DIR* Proc = ::opendir("/proc");
    if (Proc == nullptr)
        return Found;
    while (const dirent* P = ::readdir(Proc)) {
        char* End = nullptr;
        const long Pid = std::strtol(P->d_name, &End, 10);
        if (Pid <= 0 || *End != '\0' || Pid == ::getpid())
            continue;
        const std::string Process = std::string("/proc/") + P->d_name;
        DIR* Fds = ::opendir((Process + "/fd").c_str());
        if (Fds == nullptr)
            continue; // another user's, or gone
        TProcess Entry{static_cast<pid_t>(Pid), {}, {}};
        while (const dirent* F = ::readdir(Fds)) {
            struct stat Of {};
            // stat follows the /proc link to what the descriptor refers to, without opening it.
            if (F->d_name[0] == '.' || ::stat((Process + "/fd/" + F->d_name).c_str(), &Of) != 0
                || !S_ISCHR(Of.st_mode))
                continue;
            // Masters share the multiplexer's device number, so only the index from fdinfo tells
            // which terminal each one serves.
            if (IsPtyMultiplexer(Of))
                Entry.Masters.push_back(MasterIndex(Process, F->d_name));
            else
                Entry.Devices.push_back(Of.st_rdev);
        }
        ::closedir(Fds);
        // Of needs a match in Devices first, so a process with masters alone could not be
        // reported.
        if (!Entry.Devices.empty())
            Found.FProcesses.push_back(std::move(Entry));
    }
    ::closedir(Proc);
    return Found;
}

std::vector<TOpener> TOpenDevices::Of(const struct stat& St) const
{
    std::vector<TOpener> Found;
    if (!S_ISCHR(St.st_mode))
        return Found;
    const int Pty = PtyIndex(St);
    const auto Has = [](const auto& List, const auto& Value) {
        return std::find(List.begin(), List.end(), Value) != List.end();
    };
    // Pty is -1 for a device that is no pseudo-terminal, and so is a master whose index could not
    // be read; the Pty >= 0 test keeps those two from matching. Names are read now, not at the
    // scan, so a process that has since ended gets an empty one.
    for (const TProcess& P : FProcesses)
        if (Has(P.Devices, St.st_rdev) && !(Pty >= 0 && Has(P.Masters, Pty)))
            Found.push_back({P.Pid, ProcessName(P.Pid)});
    return Found;
}

std::vector<TOpener> OtherOpeners(const struct stat& St) { return TOpenDevices::Scan().Of(St); }

} // namespace serial
