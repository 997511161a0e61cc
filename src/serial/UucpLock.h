#pragma once
// TUucpLock: the lock file by which Linux serial programs tell each other
// that a port is in use: LCK..<device> in the lock folder, holding the PID of
// its owner as ten digits and a newline.
//
//  - A lock whose process is alive and is not this one means busy, under
//    whatever name in /dev it was made: the device's own, or any link to it
//    there or in udev's serial folders (given, met on the way from the name
//    given, or found), whole or by its bare file name (as minicom names it).
//  - A lock whose process is gone (or that names no process) is stale and is
//    taken over.
//  - The lock is made safely in a world-writable folder: a private file is
//    created exclusively (never following a link), then hard-linked into
//    place, which fails rather than replace anything that is already there.
//  - A folder we cannot write is still read for other programs' locks, but
//    no lock is made there, as terminals do.
//  - The lock goes with this object; only a lock that still holds our PID is
//    removed. A process that ends by exit() while holding one (its
//    destructors skipped) removes it then.
// Takeover of a stale lock is not atomic against other programs; callers
// take it while holding the device exclusively, so two of ours never race.

#include "OpenResult.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace serial {

class TUucpLock {
public:
    // Stuck: a stale lock that cannot be taken over (a folder where the lock
    // should be, another user's lock that this user may not remove).
    enum class TResult { Taken, Busy, Stuck };
    struct TStuck {
        std::string Path;
        int Errno = 0;
    };

    // The lock's file name for a device: LCK.. and its path below /dev with
    // '/' as '_' (LCK..ttyUSB0, LCK..pts_3), else its file name.
    static std::string LockName(const std::string& Device);
    // /run/lock, and /var/lock where it is another folder.
    static std::vector<std::string> SystemFolders();

    // Device may be a link (a COM link): the lock is named after what it leads to.
    // Busy when any folder holds a live lock of another process; otherwise
    // Taken, with Lock holding whatever lock files could be made (none where no
    // folder is writable), and TakenOver the stale ones they replaced.
    static TResult Take(const std::string& Device, const std::vector<std::string>& Folders,
                        std::unique_ptr<TUucpLock>& Lock, TStuck* Stuck = nullptr,
                        std::vector<TStaleLock>* TakenOver = nullptr);

    // The PID a lock file names (as text, or in the old 4-byte binary form), or 0.
    static pid_t OwnerOf(const std::string& LockPath);
    // The first bytes a lock file holds (up to 63); empty where it cannot be read.
    static std::string TextOf(const std::string& LockPath);
    // The live process other than this one that holds Device's lock in any
    // of Folders, or 0.
    static pid_t Holder(const std::string& Device, const std::vector<std::string>& Folders);

    TUucpLock(const TUucpLock&) = delete;
    TUucpLock& operator=(const TUucpLock&) = delete;
    ~TUucpLock();

    [[nodiscard]] const std::vector<std::string>& Paths() const { return FPaths; }

private:
    TUucpLock() = default;
    std::vector<std::string> FPaths;
};

} // namespace serial
