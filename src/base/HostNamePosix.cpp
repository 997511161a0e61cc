/*
 * Asks gethostname, holding back the buffer's last zero byte so that a cut name still ends.
 */
#include "HostName.h"

#include <unistd.h>

namespace base {

std::string HostName()
{
    char Name[256] = {};
    if (::gethostname(Name, sizeof Name - 1) != 0 || Name[0] == '\0')
        return "localhost";
    return Name;
}

} // namespace base
