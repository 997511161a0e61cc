// Report files on Linux (see ReportFile.h).

#include "ReportFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

std::string ReportPathProblem(const std::string& Path)
{
    if (Path.empty())
        return "no file named";
    struct stat St {};
    if (::lstat(Path.c_str(), &St) == 0) {
        if (!S_ISREG(St.st_mode))
            return Path + " is not a regular file";
    } else if (errno != ENOENT) {
        return Because(Path);
    }
    const std::string Dir = Folder(Path);
    if (::access(Dir.c_str(), W_OK | X_OK) != 0)
        return Because(Dir);
    return {};
}

std::string WriteReportFile(const std::string& Path, const std::string& Text)
{
    if (std::string Problem = ReportPathProblem(Path); !Problem.empty())
        return Problem;
    std::string Temporary = Folder(Path) + "/.portbench-report.XXXXXX";
    const int Fd = ::mkstemp(Temporary.data());
    if (Fd < 0)
        return Because(Temporary);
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
