#include "UucpLock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {
namespace {

bool Alive(pid_t Pid) { return ::kill(Pid, 0) == 0 || errno == EPERM; }

// The locks this process holds now, so that an exit() that skips the
// destructors (a toolkit ending the process when its display goes away)
// still takes them away. Only the user-interface thread takes and drops locks.
std::vector<std::string>& Held()
{
    static std::vector<std::string> Paths;
    return Paths;
}

void RemoveHeld()
{
    for (const std::string& Path : Held())
        if (TUucpLock::OwnerOf(Path) == ::getpid())
            ::unlink(Path.c_str());
    Held().clear();
}

void Hold(const std::string& Path)
{
    // Registered after the list exists, so it runs before the list is gone.
    static const bool Registered = (Held(), std::atexit(RemoveHeld) == 0);
    (void)Registered;
    Held().push_back(Path);
}

void Drop(const std::string& Path)
{
    auto& Paths = Held();
    Paths.erase(std::remove(Paths.begin(), Paths.end(), Path), Paths.end());
}

// Path with its links followed, or Path itself where it does not resolve.
std::string RealPathOf(const std::string& Path)
{
    char* Real = ::realpath(Path.c_str(), nullptr);
    if (Real == nullptr)
        return Path;
    std::string Result(Real);
    std::free(Real);
    return Result;
}

// A private file in Dir holding our PID, made exclusively; empty when Dir
// cannot be written.
std::string WritePrivate(const std::string& Dir)
{
    const std::string Path = Dir + "/LTMP." + std::to_string(::getpid());
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (Fd < 0) {
            // One of ours left by an earlier crash of a process with our PID.
            if (errno == EEXIST && Attempt == 0 && ::unlink(Path.c_str()) == 0)
                continue;
            return {};
        }
        std::array<char, 16> Text{};
        const int N = std::snprintf(Text.data(), Text.size(), "%10d\n", static_cast<int>(::getpid()));
        const bool Written = ::write(Fd, Text.data(), static_cast<std::size_t>(N)) == N;
        ::close(Fd);
        if (Written)
            return Path;
        ::unlink(Path.c_str());
        return {};
    }
    return {};
}

enum class TFolderResult { Taken, Ours, Busy, Unwritable, Stuck };

// Stuck: a stale lock that cannot be removed (a folder, another user's file
// in a sticky folder); StuckErrno says why.
// Replaced: the stale lock that Taken took the place of, if any.
TFolderResult TakeIn(const std::string& Dir, const std::string& Lock, int& StuckErrno,
                     std::optional<TStaleLock>& Replaced)
{
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        Replaced.reset();
        const std::string Held = TUucpLock::TextOf(Lock);
        const pid_t Owner = TUucpLock::OwnerOf(Lock);
        struct stat Found {};
        const bool Exists = ::lstat(Lock.c_str(), &Found) == 0;
        if (Exists && Owner == ::getpid())
            return TFolderResult::Ours;
        if (Exists && Owner > 0 && Alive(Owner))
            return TFolderResult::Busy;
        const std::string Private = WritePrivate(Dir);
        if (Private.empty())
            return TFolderResult::Unwritable;
        if (Exists) {
            // Stale: remove it, but only the very file judged stale.
            struct stat Now {};
            if (::lstat(Lock.c_str(), &Now) == 0 && Now.st_ino == Found.st_ino && Now.st_dev == Found.st_dev
                && ::unlink(Lock.c_str()) != 0 && errno != ENOENT) {
                StuckErrno = errno;
                ::unlink(Private.c_str());
                return TFolderResult::Stuck;
            }
            Replaced = TStaleLock{Lock, Owner, Held};
        }
        const bool Linked = ::link(Private.c_str(), Lock.c_str()) == 0;
        const int LinkError = errno;
        ::unlink(Private.c_str());
        if (Linked)
            return TFolderResult::Taken;
        if (LinkError != EEXIST)
            return TFolderResult::Unwritable;
        // Someone made one in between: look again.
    }
    return TFolderResult::Busy;
}

// The bare file name of Path: what some programs (minicom) lock a port by.
std::string BaseName(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The links in Folder that lead to Real.
void LinksTo(const std::string& Folder, const std::string& Real, std::vector<std::string>& Out)
{
    DIR* Dir = ::opendir(Folder.c_str());
    if (Dir == nullptr)
        return;
    while (const dirent* Entry = ::readdir(Dir)) {
        if (Entry->d_type != DT_LNK && Entry->d_type != DT_UNKNOWN)
            continue;
        const std::string Path = Folder + "/" + Entry->d_name;
        struct stat St {};
        if (::lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode) && RealPathOf(Path) == Real)
            Out.push_back(Path);
    }
    ::closedir(Dir);
}

// Every name under which another program may have locked Device: the
// device's own, and each name in /dev that leads to it (udev's by-id and
// by-path links, a udev rule's own link), whether given or met on the way
// from the name given, or found in those folders; each as LockName words it
// and by its bare file name (as minicom names its lock). Names outside /dev
// (a COM link, com9 in every rig) say nothing about one device and are not
// counted.
std::vector<std::string> AliasLockNames(const std::string& Device)
{
    const std::string Real = RealPathOf(Device);
    std::vector<std::string> Paths{Real, Device};
    // Each link on the way from the name given to the device (com9 -> by-id -> ttyUSB0).
    std::string Step = Device;
    for (int Hop = 0; Hop < 16; ++Hop) {
        std::array<char, 4096> Target{};
        const ssize_t N = ::readlink(Step.c_str(), Target.data(), Target.size() - 1);
        if (N <= 0)
            break;
        std::string Next(Target.data(), static_cast<std::size_t>(N));
        if (Next.front() != '/')
            Next = Step.substr(0, Step.rfind('/') + 1) + Next;
        Paths.push_back(Next);
        Step = Next;
    }
    for (const char* Folder : {"/dev", "/dev/serial/by-id", "/dev/serial/by-path"})
        LinksTo(Folder, Real, Paths);
    std::vector<std::string> Names{TUucpLock::LockName(Real)};
    for (const std::string& P : Paths) {
        if (P.rfind("/dev/", 0) != 0)
            continue;
        for (const std::string& Name : {TUucpLock::LockName(P), "LCK.." + BaseName(P)})
            if (std::find(Names.begin(), Names.end(), Name) == Names.end())
                Names.push_back(Name);
    }
    return Names;
}

} // namespace

std::string TUucpLock::LockName(const std::string& Device)
{
    std::string Name = Device;
    if (Name.rfind("/dev/", 0) == 0) {
        Name.erase(0, 5);
        for (char& C : Name)
            if (C == '/')
                C = '_';
    } else if (const auto Slash = Name.rfind('/'); Slash != std::string::npos) {
        Name.erase(0, Slash + 1);
    }
    return "LCK.." + Name;
}

std::vector<std::string> TUucpLock::SystemFolders()
{
    std::vector<std::string> Folders{"/run/lock"};
    if (RealPathOf("/var/lock") != RealPathOf("/run/lock"))
        Folders.emplace_back("/var/lock");
    return Folders;
}

std::string TUucpLock::TextOf(const std::string& LockPath)
{
    const int Fd = ::open(LockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return {};
    std::array<char, 63> Text{};
    const ssize_t N = ::read(Fd, Text.data(), Text.size());
    ::close(Fd);
    return N > 0 ? std::string(Text.data(), static_cast<std::size_t>(N)) : std::string();
}

pid_t TUucpLock::OwnerOf(const std::string& LockPath)
{
    const std::string Text = TextOf(LockPath);
    const auto N = static_cast<ssize_t>(Text.size());
    if (N <= 0)
        return 0;
    // The old binary form: the PID as a 4-byte integer, nothing else. Its
    // last byte, the PID's highest, is zero, which no text form has there.
    if (N == static_cast<ssize_t>(sizeof(std::int32_t)) && Text[3] == '\0') {
        std::int32_t Binary = 0;
        std::memcpy(&Binary, Text.data(), sizeof Binary);
        return Binary > 0 ? static_cast<pid_t>(Binary) : 0;
    }
    // Ten digits and a newline, as the convention has it; also what other
    // lock writers put first (leading blanks, then the PID).
    long Pid = 0;
    std::size_t I = 0;
    while (I < static_cast<std::size_t>(N) && (Text[I] == ' ' || Text[I] == '\t'))
        ++I;
    for (; I < static_cast<std::size_t>(N) && Text[I] >= '0' && Text[I] <= '9'; ++I) {
        Pid = Pid * 10 + (Text[I] - '0');
        if (Pid > 0x3FFFFFFF)
            return 0;
    }
    return static_cast<pid_t>(Pid);
}

pid_t TUucpLock::Holder(const std::string& Device, const std::vector<std::string>& Folders)
{
    const std::vector<std::string> Names = AliasLockNames(Device);
    for (const std::string& Dir : Folders) {
        for (const std::string& Name : Names) {
            const pid_t Owner = OwnerOf(Dir + "/" + Name);
            if (Owner > 0 && Owner != ::getpid() && Alive(Owner))
                return Owner;
        }
    }
    return 0;
}

TUucpLock::TResult TUucpLock::Take(const std::string& Device, const std::vector<std::string>& Folders,
                                   std::unique_ptr<TUucpLock>& Lock, TStuck* Stuck,
                                   std::vector<TStaleLock>* TakenOver)
{
    // A live lock under any name that leads to the device (minicom's by-id
    // name, say) is as busy as one under the kernel's.
    if (Holder(Device, Folders) > 0)
        return TResult::Busy;
    std::unique_ptr<TUucpLock> Taken(new TUucpLock);
    const std::string Name = LockName(RealPathOf(Device));
    for (const std::string& Dir : Folders) {
        const std::string Path = Dir + "/" + Name;
        int StuckErrno = 0;
        std::optional<TStaleLock> Replaced;
        switch (TakeIn(Dir, Path, StuckErrno, Replaced)) {
        case TFolderResult::Busy: return TResult::Busy; // what was taken so far goes with Taken
        case TFolderResult::Stuck:
            if (Stuck != nullptr)
                *Stuck = {Path, StuckErrno};
            return TResult::Stuck;
        case TFolderResult::Taken:
            Taken->FPaths.push_back(Path);
            Hold(Path);
            if (Replaced && TakenOver != nullptr)
                TakenOver->push_back(*Replaced);
            break;
        case TFolderResult::Ours:
        case TFolderResult::Unwritable: break;
        }
    }
    Lock = std::move(Taken);
    return TResult::Taken;
}

TUucpLock::~TUucpLock()
{
    for (const std::string& Path : FPaths) {
        Drop(Path);
        if (OwnerOf(Path) == ::getpid())
            ::unlink(Path.c_str());
    }
}

} // namespace serial
