#include "PortInventory.h"

#include "PortNames.h"
#include "netport/NetAddress.h"
#include "serial/Holders.h"
#include "serial/UucpLock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace portnames {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, so an attribute the device lacks simply
// becomes an empty field.
std::string ReadLine(const fs::path& Path)
{
    std::ifstream In(Path);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

// The path as it resolves, or empty when some part of it is missing.
std::string Resolved(const std::string& Path)
{
    std::error_code E;
    const fs::path P = fs::canonical(Path, E);
    return E ? std::string() : P.string();
}

// pts/<number>; not pts/ptmx, the multiplexer, which is no port.
bool IsPtySlave(const std::string& Name)
{
    // "pts/" is four characters long, so a longer name has something after the slash, and that
    // must be digits throughout.
    return Name.rfind("pts/", 0) == 0 && Name.size() > 4
        && Name.find_first_not_of("0123456789", 4) == std::string::npos;
}

// The name below Dev ("ttyUSB0", "pts/3") of a resolved path, or empty.
std::string NameUnder(const std::string& Dev, const std::string& Path)
{
    // The trailing slash keeps a sibling folder from matching: with Dev "/dev", the path
    // "/dev2/ttyS0" gives an empty name.
    const std::string Prefix = Dev + "/";
    return Path.rfind(Prefix, 0) == 0 ? Path.substr(Prefix.size()) : std::string();
}

} // namespace

TInventoryRoots SystemRoots()
{
    TInventoryRoots Roots;
    Roots.LockFolders = serial::TUucpLock::SystemFolders();
    Roots.Routes = SystemRouteFolders();
    return Roots;
}

TPortInventory::TPortInventory(TInventoryRoots Roots) : FRoots(std::move(Roots))
{
    // Passing an error code makes a missing class folder an empty loop instead of an exception.
    std::error_code E;
    // Devices with a device behind them in sysfs; a ttyS whose UART is absent
    // (type 0) is a placeholder the kernel always makes.
    for (const auto& Entry : fs::directory_iterator(FRoots.Sys + "/class/tty", E)) {
        const std::string Name = Entry.path().filename().string();
        if (!fs::exists(Entry.path() / "device"))
            continue;
        if (Name.rfind("ttyS", 0) == 0 && ReadLine(Entry.path() / "type") == "0")
            continue;
        FDevices.push_back(Inspect(Name));
    }
    // COM numbers as Connect would take them: from links where the rule
    // finds one, from ttyS defaults where a UART is present.
    for (unsigned Number = 0; Number <= 255; ++Number) {
        // The range is that of a port number's low 8 bits, the same numbers ComChoice can produce.
        TComEntry Com;
        Com.Number = Number;
        Com.Route = ComRoute(Number, FRoots.Routes);
        if (Com.Route.Reason == TRouteReason::Nowhere)
            continue;
        if (Com.Route.Reason == TRouteReason::Default) {
            const std::string Name = NameUnder(FRoots.Routes.Dev, Com.Route.Path);
            const auto Known = std::find_if(FDevices.begin(), FDevices.end(),
                                            [&](const TDeviceInfo& D) { return D.Name == Name; });
            // A default route is a computed path, not proof of a device; without a match in
            // FDevices the number gets no entry.
            if (Known == FDevices.end())
                continue;
            Com.Device = *Known;
            FComPorts.push_back(Com);
            continue;
        }
        std::error_code LinkError;
        // symlink_status looks at the link itself, so a link whose target is gone still gets an
        // entry, marked Dangling below, while a path that does not exist is skipped.
        if (!fs::exists(fs::symlink_status(Com.Route.Path, LinkError)))
            continue;
        Com.Target = fs::read_symlink(Com.Route.Path, LinkError).string();
        const std::string Real = Resolved(Com.Route.Path);
        Com.Dangling = Real.empty();
        if (!Com.Dangling) {
            const std::string Under = NameUnder(FRoots.Routes.Dev, Real);
            const auto Known = std::find_if(FDevices.begin(), FDevices.end(),
                                            [&](const TDeviceInfo& D) { return D.Name == Under; });
            if (Known != FDevices.end()) {
                Com.Device = *Known;
            } else if (IsPtySlave(Under)) {
                // Pseudo-terminals are not expected in FDevices, which holds names with a sysfs
                // device folder, so one reached through a link is inspected here.
                Com.Device = Inspect(Under);
            } else {
                // The target is neither a listed device nor a pseudo-terminal; outside Dev it has
                // no short name and its full path serves as the name.
                Com.Device.Name = Under.empty() ? Real : Under;
                Com.Device.Path = Real;
                Com.Device.Present = true;
                Status(Com.Device);
            }
            // A lock made under the link's own names (minicom's) holds the device too.
            if (Com.Device.LockedBy == 0) {
                // Com.Device is a copy, so a lock found under the link's name marks this entry and
                // leaves the one in FDevices as it was.
                Com.Device.LockedBy = serial::TUucpLock::Holder(Com.Route.Path, FRoots.LockFolders);
                Com.Device.LockedByName = serial::ProcessName(Com.Device.LockedBy);
            }
        }
        FComPorts.push_back(Com);
    }
}

// Builds the record from sysfs and Dev alone, without opening the device. A name with no sysfs
// folder still gives a record, with the USB fields empty.
TDeviceInfo TPortInventory::Inspect(const std::string& Name) const
{
    TDeviceInfo D;
    D.Name = Name;
    D.Path = FRoots.Routes.Dev + "/" + Name;
    const fs::path Class = fs::path(FRoots.Sys) / "class/tty" / Name;
    std::error_code E;
    if (fs::exists(Class / "device/driver"))
        D.Driver = fs::read_symlink(Class / "device/driver", E).filename().string();
    if (IsPtySlave(Name))
        D.Driver = "pseudo-terminal";
    // The USB device is the nearest folder above the interface with an idVendor.
    for (fs::path Up = fs::canonical(Class / "device", E);
         !E && Up.has_relative_path() && Up != Up.root_path(); Up = Up.parent_path()) {
        if (fs::exists(Up / "idVendor")) {
            D.VendorId = ReadLine(Up / "idVendor");
            D.ProductId = ReadLine(Up / "idProduct");
            D.Manufacturer = ReadLine(Up / "manufacturer");
            D.Product = ReadLine(Up / "product");
            D.Serial = ReadLine(Up / "serial");
            break;
        }
        // Stops the climb at the sysfs root: with Sys "/sys", a folder such as "/sys/devices" is
        // still searched from, but "/sys" itself ends the loop.
        if (Up.string().size() <= FRoots.Sys.size())
            break;
    }
    const std::string Real = Resolved(D.Path);
    D.ById = ByIdOf(Real);
    // Present must be set before Status runs, because Status returns at once for an absent device.
    D.Present = !Real.empty();
    Status(D);
    return D;
}

void TPortInventory::Status(TDeviceInfo& D) const
{
    if (!D.Present)
        return;
    const std::string Real = Resolved(D.Path);
    D.LockedBy = serial::TUucpLock::Holder(Real, FRoots.LockFolders);
    if (D.LockedBy > 0)
        D.LockedByName = serial::ProcessName(D.LockedBy);
    struct stat St {};
    if (::stat(Real.c_str(), &St) == 0) {
        D.Group = serial::DeviceGroup(St);
        D.OpenBy = FOpen.Of(St);
        // Held by a flock alone (picocom, tio): busy too. Found without an
        // open, which would raise DTR and reset many boards.
        if (D.LockedBy <= 0) {
            D.LockedBy = serial::FlockHolder(St);
            D.LockedByName = serial::ProcessName(D.LockedBy);
        }
    }
    D.Openable = ::access(Real.c_str(), R_OK | W_OK) == 0;
    // The kernel's consoles, by name ("tty0 ttyS0"); and a getty holding it for a login.
    std::ifstream Active(FRoots.Sys + "/class/tty/console/active");
    for (std::string Name; Active >> Name;)
        D.Console = D.Console || Name == D.Name;
    for (const serial::TOpener& O : D.OpenBy)
        if (O.Name.find("getty") != std::string::npos && D.Login.empty())
            D.Login = O.Name + " (" + std::to_string(O.Pid) + ")";
}

bool TPortInventory::DevicesMayLackNumbers() { return true; }

std::vector<TDeviceInfo> TPortInventory::Unnumbered() const
{
    std::vector<TDeviceInfo> Out;
    for (const TDeviceInfo& D : FDevices) {
        // Devices are matched by name, and a dangling entry numbers nothing, so its link does not
        // hide a device from this list.
        const bool Numbered = std::any_of(FComPorts.begin(), FComPorts.end(), [&](const TComEntry& C) {
            return !C.Dangling && C.Device.Name == D.Name;
        });
        if (!Numbered)
            Out.push_back(D);
    }
    return Out;
}

bool TPortInventory::MayBeThere(const std::string& Path)
{
    std::error_code E;
    return fs::exists(Path, E) || !netport::NetworkPortAt(Path).empty();
}

std::optional<TDeviceInfo> TPortInventory::DeviceAt(const std::string& Path) const
{
    const std::string Name = NameUnder(FRoots.Routes.Dev, Resolved(Path));
    // An empty Name means the path did not resolve or lies outside Dev, and it must not match a
    // device.
    for (const TDeviceInfo& D : FDevices)
        if (!Name.empty() && D.Name == Name)
            return D;
    if (IsPtySlave(Name))
        return Inspect(Name);
    return std::nullopt;
}

bool TPortInventory::IsSerialDevice(const std::string& Path) const
{
    const std::string Real = Resolved(Path);
    struct stat St {};
    // stat runs on the resolved path, so a link to a character device passes this test while a
    // regular file or folder fails.
    if (Real.empty() || ::stat(Real.c_str(), &St) != 0 || !S_ISCHR(St.st_mode))
        return false;
    const std::string Name = NameUnder(FRoots.Routes.Dev, Real);
    if (IsPtySlave(Name))
        return true;
    return std::any_of(FDevices.begin(), FDevices.end(),
                       [&](const TDeviceInfo& D) { return D.Name == Name; });
}

// Resolves the links in by-id until one leads to Real. An empty Real matches nothing, which keeps
// an absent device from pairing with a dangling link that also resolves to empty.
std::string TPortInventory::ByIdOf(const std::string& Real) const
{
    std::error_code E;
    for (const auto& Link : fs::directory_iterator(FRoots.Routes.Dev + "/serial/by-id", E))
        if (!Real.empty() && Resolved(Link.path().string()) == Real)
            return Link.path().string();
    return {};
}

// Falls back to Path exactly as given when no by-id link leads to the device or the path does not
// resolve.
std::string TPortInventory::StableName(const std::string& Path) const
{
    const std::string ById = ByIdOf(Resolved(Path));
    return ById.empty() ? Path : ById;
}

} // namespace portnames
