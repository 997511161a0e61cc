// Where a COM number leads on Windows: to the COM device itself, "\\.\COM"
// and the number, for every number, 0 included (that one is never there).
// There are no link folders to read.

#include "PortNames.h"

namespace portnames {

TRouteFolders SystemRouteFolders() { return {}; }

TComRoute ComRoute(unsigned Number, const TRouteFolders& /*Folders*/)
{
    TComRoute Route;
    Route.Number = Number;
    Route.Reason = TRouteReason::Default;
    Route.Path = "\\\\.\\COM" + std::to_string(Number);
    return Route;
}

std::string ComLinkName(unsigned Number) { return "COM" + std::to_string(Number); }

std::uint8_t PortNumber(std::int32_t Parsed) { return static_cast<std::uint8_t>(Parsed & 0xFF); }

bool NamesDevicePath(const std::string& Text)
{
    return Text.find('\\') != std::string::npos || Text.find('/') != std::string::npos;
}

std::string OverrideProblem() { return {}; }

std::string OverrideLeads() { return "only there"; }

std::string UserPortsFolder() { return {}; }

std::string HomeProblem() { return {}; }

} // namespace portnames
