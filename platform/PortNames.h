#pragma once
// Where a Windows port name such as "\\.\COM7" lives on this system.
//
//  1. $PORTBENCH_PORTS/comN, when that variable names a folder;
//  2. otherwise $XDG_CONFIG_HOME/portbench/ports/comN (default ~/.config),
//     when that link exists;
//  3. otherwise /dev/ttyS(N-1), so COM1 is ttyS0.
// COM0, and anything not of the form "\\.\COM" + decimal digits, names no
// device: the result is empty.

#include <string>

namespace platform {

std::string PortDevicePath(const std::string& WindowsName);

// The Windows name of port number Port: "\\.\COM" + decimal Port.
std::string ComPortName(unsigned Port);

// The folder whose com<N> links give COM numbers: $PORTBENCH_PORTS when it
// names a folder, else the user's ports folder (which may not exist yet).
std::string PortsFolder();
// The user's own ports folder, $XDG_CONFIG_HOME/portbench/ports (default
// ~/.config); empty without a home.
std::string UserPortsFolder();
// The link that gives COM Number, in Folder.
std::string ComLinkName(unsigned Number);

} // namespace platform
