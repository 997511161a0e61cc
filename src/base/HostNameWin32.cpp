/*
 * Asks GetComputerNameA; Size passes in the room, less one byte kept zero.
 */
#include "HostName.h"

#include <windows.h>

namespace base {

std::string HostName()
{
    char Name[256] = {};
    DWORD Size = sizeof Name - 1;
    if (::GetComputerNameA(Name, &Size) == FALSE || Name[0] == '\0')
        return "localhost";
    return Name;
}

} // namespace base
