#include "Holders.h"

#include <fstream>
#include <grp.h>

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

} // namespace serial
