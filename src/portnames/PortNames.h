#pragma once
// Where a COM number leads on this system. One rule, asked by everything that
// names a port: Connect, the port fields' tooltips, `portbench-cli ports` and
// `link`. On Windows it leads to the COM device, "\\.\COMn" (PortNamesWin32.cpp);
// on Linux:
//
//  1. $PORTBENCH_PORTS/comN, when that variable is set: it then stands in for
//     the user's folder and the ttyS defaults alike (a test rig's ports and
//     nothing else), even where the folder is gone or cannot be read;
//  2. otherwise $XDG_CONFIG_HOME/portbench/ports/comN (default ~/.config),
//     when that link exists;
//  3. otherwise /dev/ttyS(N-1), so COM1 is ttyS0;
//  4. COM0 without a link leads nowhere.

#include <cstdint>
#include <string>

namespace portnames {

// Why a COM number leads where it does.
enum class TRouteReason {
    Override, // a link in $PORTBENCH_PORTS (which may not exist)
    UserLink, // a link in the user's ports folder
    Default,  // /dev/ttyS(N-1)
    Nowhere,  // COM0 with no link
};

struct TComRoute {
    unsigned Number = 0;
    TRouteReason Reason = TRouteReason::Nowhere;
    // What Connect opens: the com<N> link, or the ttyS default; empty for Nowhere.
    std::string Path;
};

// The folders the rule reads; the system's come from the environment.
struct TRouteFolders {
    std::string Override; // $PORTBENCH_PORTS when set, else empty
    // Set, even empty: then COM numbers lead only to Override (nowhere when empty).
    bool OverrideSet = false;
    std::string User; // the user's ports folder; empty without a home
    std::string Dev = "/dev";
};

TRouteFolders SystemRouteFolders();

// Where COM Number leads, and why.
TComRoute ComRoute(unsigned Number, const TRouteFolders& Folders = SystemRouteFolders());

// Whether a port text of the companion is a device path rather than a COM
// number: it holds a '/' (on Windows, a '\\' too).
bool NamesDevicePath(const std::string& Text);

// The port number that a port text, parsed, opens: its low 8 bits.
std::uint8_t PortNumber(std::int32_t Parsed);

// Why $PORTBENCH_PORTS, set, leads nowhere (it names no folder, or one that
// cannot be read); empty when it is unset or usable.
std::string OverrideProblem();
// Where COM numbers lead while that problem stands: "only there", or
// "nowhere" for a variable set but empty.
std::string OverrideLeads();

// The user's own ports folder, $XDG_CONFIG_HOME/portbench/ports (default
// ~/.config); empty without a usable home (see HomeProblem).
std::string UserPortsFolder();
// Why there is no user's ports folder: HOME unset, relative or no folder
// (where XDG_CONFIG_HOME is no absolute path); empty when there is one.
std::string HomeProblem();
// The link that gives COM Number, in a ports folder.
std::string ComLinkName(unsigned Number);

} // namespace portnames
