// Report files on Linux (see ReportFile.h).

#include "ReportFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Folder(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return ".";
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string Because(const std::string& What) { return What + ": " + std::strerror(errno); }

std::string Temporary(const std::string& Path) { return Folder(Path) + "/.portbench-report.XXXXXX"; }

// What stops the report from replacing Path, as a shell's redirect would be
// stopped: a file that is no regular file, or one the user may not write; a
// folder the user may not write; another user's file in a sticky folder
// (/tmp), which the user may write but not replace.
std::string TargetProblem(const std::string& Path)
{
    if (Path.empty())
        return "no file named";
    struct stat St {};
    const bool Exists = ::lstat(Path.c_str(), &St) == 0;
    if (Exists) {
        if (!S_ISREG(St.st_mode))
            return Path + " is not a regular file";
        if (::faccessat(AT_FDCWD, Path.c_str(), W_OK, AT_EACCESS) != 0)
            return Because(Path);
    } else if (errno != ENOENT) {
        return Because(Path);
    }
    const std::string Dir = Folder(Path);
    if (::faccessat(AT_FDCWD, Dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Because(Dir);
    struct stat D {};
    if (Exists && ::stat(Dir.c_str(), &D) == 0 && (D.st_mode & S_ISVTX) != 0) {
        const uid_t Me = ::geteuid();
        if (Me != 0 && St.st_uid != Me && D.st_uid != Me) {
            errno = EPERM;
            return Because(Path);
        }
    }
    return {};
}

} // namespace

std::string ReportPathProblem(const std::string& Path)
{
    if (std::string Problem = TargetProblem(Path); !Problem.empty())
        return Problem;
    // The temporary file the report goes through, made and removed: the
    // folder takes it (its name is no longer than the folder allows).
    std::string Trial = Temporary(Path);
    const int Fd = ::mkstemp(Trial.data());
    if (Fd < 0)
        return Because(Path);
    ::close(Fd);
    ::unlink(Trial.c_str());
    return {};
}

std::string WriteReportFile(const std::string& Path, const std::string& Text)
{
    if (std::string Problem = TargetProblem(Path); !Problem.empty())
        return Problem;
    std::string Temporary = ::Temporary(Path);
    const int Fd = ::mkstemp(Temporary.data());
    if (Fd < 0)
        return Because(Path);
    // A report that replaces a file keeps its owner and mode where the user
    // may give them (a private 0600 report stays private); a new one gets
    // what a plain creation would: rw for all, less the umask.
    struct stat Old {};
    if (::lstat(Path.c_str(), &Old) == 0 && S_ISREG(Old.st_mode)) {
        if (::fchown(Fd, Old.st_uid, Old.st_gid) != 0)
            (void)!::fchown(Fd, static_cast<uid_t>(-1), Old.st_gid);
        ::fchmod(Fd, Old.st_mode & 0777);
    } else {
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        ::fchmod(Fd, 0666 & ~Mask);
    }
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Done += static_cast<std::size_t>(N);
    }
    const int WriteError = Done < Text.size() ? (errno != 0 ? errno : EIO) : 0;
    const bool Closed = ::close(Fd) == 0;
    if (WriteError != 0 || !Closed) {
        if (WriteError != 0)
            errno = WriteError;
        const std::string Problem = Because(Path);
        ::unlink(Temporary.c_str());
        return Problem;
    }
    if (::rename(Temporary.c_str(), Path.c_str()) != 0) {
        const std::string Problem = Because(Path);
        ::unlink(Temporary.c_str());
        return Problem;
    }
    return {};
}

bool SameFile(const std::string& A, const std::string& B)
{
    struct stat SA {};
    struct stat SB {};
    if (::stat(A.c_str(), &SA) == 0 && ::stat(B.c_str(), &SB) == 0)
        return SA.st_dev == SB.st_dev && SA.st_ino == SB.st_ino;
    std::error_code E;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(A, E), E)
        == std::filesystem::weakly_canonical(std::filesystem::absolute(B, E), E);
}
