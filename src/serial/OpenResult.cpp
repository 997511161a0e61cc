/*
 * Lists the codes behind a failed open and tells whether two paths reach one device.
 */
#include "OpenResult.h"

#include <sys/stat.h>

namespace serial {

std::vector<TCauseCode> CauseCodes(const TOpenResult& Why)
{
    return {{"errno", Why.Errno, false, {}},
            {"lock_pid", Why.LockPid, false, {}},
            {"lock_file", 0, true, Why.LockFile}};
}

bool SameDevice(const std::string& A, const std::string& B)
{
    struct stat SA {};
    struct stat SB {};
    // st_rdev is the device behind a node, so separate nodes can match; a failed stat gives false.
    return !A.empty() && !B.empty() && ::stat(A.c_str(), &SA) == 0 && ::stat(B.c_str(), &SB) == 0
        && S_ISCHR(SA.st_mode) && S_ISCHR(SB.st_mode) && SA.st_rdev == SB.st_rdev;
}

} // namespace serial
