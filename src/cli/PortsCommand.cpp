// The link and unlink subcommands, Linux's: a COM number given to a serial
// device or a network port, or taken from it, as a link in the user's ports
// folder.

#include "PortsCommand.h"

#include "TermText.h"
#include "netport/NetAddress.h"
#include "portnames/InventoryText.h"
#include "portnames/PortNames.h"
#include "portnames/PortText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

int Fail(const std::string& Why)
{
    SayLine(stderr, "portbench-cli: " + Why);
    return 1;
}

std::string UserLink(unsigned Number)
{
    const std::string Folder = portnames::UserPortsFolder();
    return Folder.empty() ? std::string() : Folder + "/" + portnames::ComLinkName(Number);
}

// Where Connect goes for COM Number now, when that is not the user's link.
void NoteRoute(unsigned Number)
{
    const portnames::TRouteFolders Folders = portnames::SystemRouteFolders();
    const std::string Note = portnames::OverrideNote(Folders);
    if (!Note.empty())
        SayLine(stderr, "note: " + Note + "; while it is set, COM" + std::to_string(Number) + " opens "
                            + portnames::ComRoute(Number, Folders).Path);
}

bool IsLink(const std::string& Path)
{
    struct stat St {};
    return ::lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode);
}

// Puts the link made at Temporary in place at Link, atomically: without
// Force only where nothing stands; with Force also over a link (never over
// anything else, even one that appears at that moment).
std::string PlaceLink(const std::string& Temporary, const std::string& Link, bool Force)
{
    if (::renameat2(AT_FDCWD, Temporary.c_str(), AT_FDCWD, Link.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EEXIST || !Force)
        return std::strerror(errno);
    // Swap, then look at what came out: a link is dropped, anything else goes back.
    if (::renameat2(AT_FDCWD, Temporary.c_str(), AT_FDCWD, Link.c_str(), RENAME_EXCHANGE) != 0)
        return std::strerror(errno);
    if (IsLink(Temporary))
        return ::unlink(Temporary.c_str()) == 0 ? std::string() : std::strerror(errno);
    ::renameat2(AT_FDCWD, Temporary.c_str(), AT_FDCWD, Link.c_str(), RENAME_EXCHANGE);
    return "it is not a link; not replacing it";
}

} // namespace

int LinkPort(unsigned Number, const std::string& Device, bool Force)
{
    std::string Target;
    if (netport::IsNetworkPort(Device)) {
        // A network port is linked as it is named: its address, checked, and nothing on this machine.
        std::string Why;
        if (!netport::NetAddressOf(Device, Why))
            return Fail(Device + ": " + Why);
        Target = Device;
    } else {
        const portnames::TPortInventory Inventory(portnames::SystemRoots());
        // Nothing there is its own news: a mistyped name, an adapter not plugged in.
        if (std::error_code E; !fs::exists(Device, E))
            return Fail("nothing is at " + Device + " (a device not plugged in, or a name mistyped?)");
        if (!Inventory.IsSerialDevice(Device))
            return Fail(Device + " is not a serial device");
        // The stable by-id name survives re-plugging and reordering.
        Target = Inventory.StableName(Device);
        if (Target == Device)
            Target = fs::absolute(Device).lexically_normal().string();
    }
    const std::string Link = UserLink(Number);
    if (Link.empty())
        return Fail("no home folder to keep the ports folder in: " + portnames::HomeProblem()
                    + "; set it, or XDG_CONFIG_HOME, to an absolute folder");
    std::error_code E;
    fs::create_directories(fs::path(Link).parent_path(), E);
    if (E)
        return Fail("cannot make " + fs::path(Link).parent_path().string() + ": " + E.message());
    const fs::file_status Existing = fs::symlink_status(Link, E);
    if (fs::exists(Existing)) {
        if (!fs::is_symlink(Existing))
            return Fail(Link + " is not a link; not replacing it");
        const std::string Old = fs::read_symlink(Link, E).string();
        if (Old == Target) {
            SayLine(stdout, "COM" + std::to_string(Number) + " already leads to " + Target);
            return 0;
        }
        if (!Force)
            return Fail("COM" + std::to_string(Number) + " leads to " + Old + "; --force replaces it");
    }
    // Made beside it and moved into place, so that COM<N> is never missing.
    const std::string Temporary = Link + ".new." + std::to_string(::getpid());
    ::unlink(Temporary.c_str());
    if (::symlink(Target.c_str(), Temporary.c_str()) != 0)
        return Fail("cannot write " + Temporary + ": " + std::strerror(errno));
    if (const std::string Problem = PlaceLink(Temporary, Link, Force); !Problem.empty()) {
        const bool Taken = !Force && errno == EEXIST;
        ::unlink(Temporary.c_str());
        if (Taken)
            return Fail("COM" + std::to_string(Number) + " was given a link meanwhile; --force replaces it");
        return Fail("cannot write " + Link + ": " + Problem);
    }
    SayLine(stdout, "COM" + std::to_string(Number) + " -> " + Target);
    NoteRoute(Number);
    return 0;
}

int UnlinkPort(unsigned Number)
{
    const std::string Link = UserLink(Number);
    std::error_code E;
    const fs::file_status Existing = fs::symlink_status(Link, E);
    if (Link.empty() || !fs::exists(Existing))
        return Fail("COM" + std::to_string(Number) + " has no link in " + portnames::UserPortsFolder());
    if (!fs::is_symlink(Existing))
        return Fail(Link + " is not a link; not removing it");
    if (::unlink(Link.c_str()) != 0)
        return Fail("cannot remove " + Link + ": " + std::strerror(errno));
    SayLine(stdout, "COM" + std::to_string(Number) + " unlinked");
    NoteRoute(Number);
    return 0;
}
