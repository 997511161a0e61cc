#pragma once
// This machine's name, as reports give it: "localhost" where it has none.
// HostNamePosix.cpp and HostNameWin32.cpp ask the system.

#include <string>

namespace base {

std::string HostName();

} // namespace base
