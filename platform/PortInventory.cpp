/*
 * The constructor takes one snapshot of the machine's serial devices and COM numbers, and the
 * lists built there answer the later queries. Its order matters: sysfs fills FDevices, the com
 * links are then matched against that list, and ttyS devices last get the default numbers that no
 * link has claimed. Inspect and Status turn a device name into a description, which DeviceSummary
 * puts into words. IsSerialDevice and StableName also resolve the path they are given at the time
 * of the call.
 */
#include "PortInventory.h"

#include "PortNames.h"
#include "UucpLock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that is missing or unreadable yields an empty string, which the callers treat as an
// attribute that is not there.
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

bool IsPtySlave(const std::string& Name) { return Name.rfind("pts/", 0) == 0 && Name.size() > 4; }

// The name below Dev ("ttyUSB0", "pts/3") of a resolved path, or empty.
std::string NameUnder(const std::string& Dev, const std::string& Path)
{
    // The slash belongs to the prefix, so with Dev as /dev a path like /devices/x does not match.
    const std::string Prefix = Dev + "/";
    return Path.rfind(Prefix, 0) == 0 ? Path.substr(Prefix.size()) : std::string();
}

} // namespace

TInventoryRoots SystemRoots()
{
    TInventoryRoots Roots;
    Roots.LockFolders = TUucpLock::SystemFolders();
    Roots.PortsFolder = PortsFolder();
    return Roots;
}

TPortInventory::TPortInventory(TInventoryRoots Roots) : FRoots(std::move(Roots))
{
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, so a machine without a ports folder still gets its inventory.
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
    // COM numbers from the links in the ports folder...
    std::vector<unsigned> Linked;
    for (const auto& Entry : fs::directory_iterator(FRoots.PortsFolder, E)) {
        const std::string Name = Entry.path().filename().string();
        if (Name.size() < 4 || Name.rfind("com", 0) != 0
            || Name.find_first_not_of("0123456789", 3) != std::string::npos || Name.size() > 6)
            continue;
        const unsigned long Number = std::stoul(Name.substr(3));
        // Comparing with the decimal form drops "com07", which reads as 7 but is not spelled "7",
        // so two links cannot give the same number.
        if (Number < 1 || Number > 255 || std::to_string(Number) != Name.substr(3))
            continue;
        TComEntry Com;
        Com.Number = static_cast<unsigned>(Number);
        Com.Leads = Entry.path().string();
        std::error_code LinkError;
        // The link's own text, unresolved. It stays empty when the entry is not a symbolic link,
        // and Describe then prints the device alone.
        Com.Target = fs::read_symlink(Entry.path(), LinkError).string();
        const std::string Real = Resolved(Com.Leads);
        Com.Dangling = Real.empty();
        if (!Com.Dangling) {
            const std::string Under = NameUnder(FRoots.Dev, Real);
            const auto Known = std::find_if(FDevices.begin(), FDevices.end(),
                                            [&](const TDeviceInfo& D) { return D.Name == Under; });
            if (Known != FDevices.end()) {
                Com.Device = *Known;
            } else if (IsPtySlave(Under)) {
                Com.Device = Inspect(Under);
            } else {
                // Another kind of target: it is named by its full path when it lies outside Dev,
                // and gets no driver or USB details because Inspect is not run. Present is set by
                // hand, as Status returns at once without it.
                Com.Device.Name = Under.empty() ? Real : Under;
                Com.Device.Path = Real;
                Com.Device.Present = true;
                Status(Com.Device);
            }
        }
        // Dangling links count too, so a broken com1 still keeps ttyS0 from taking COM1.
        Linked.push_back(Com.Number);
        FComPorts.push_back(Com);
    }
    // ...and the ttyS defaults where no link stands in their way.
    for (const TDeviceInfo& D : FDevices) {
        if (D.Name.rfind("ttyS", 0) != 0 || D.Name.size() < 5
            || D.Name.find_first_not_of("0123456789", 4) != std::string::npos)
            continue;
        // ttyS0 becomes COM1 and ttyS254 becomes COM255; ttyS255 would be 256 and gets no number.
        const unsigned long Number = std::stoul(D.Name.substr(4)) + 1;
        if (Number > 255 || std::find(Linked.begin(), Linked.end(), Number) != Linked.end())
            continue;
        TComEntry Com;
        Com.Number = static_cast<unsigned>(Number);
        Com.Leads = D.Path;
        Com.Device = D;
        FComPorts.push_back(Com);
    }
    std::sort(FComPorts.begin(), FComPorts.end(),
              [](const TComEntry& A, const TComEntry& B) { return A.Number < B.Number; });
}

TDeviceInfo TPortInventory::Inspect(const std::string& Name) const
{
    TDeviceInfo D;
    D.Name = Name;
    D.Path = FRoots.Dev + "/" + Name;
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
        // The climb ends at the sysfs root: with Sys as /sys, a path of 4 characters or fewer
        // stops it.
        if (Up.string().size() <= FRoots.Sys.size())
            break;
    }
    const std::string Real = Resolved(D.Path);
    D.ById = ByIdOf(Real);
    D.Present = !Real.empty();
    Status(D);
    return D;
}

// Path and Present must be set before the call. An absent device returns early and keeps the lock,
// group and access values it came with.
void TPortInventory::Status(TDeviceInfo& D) const
{
    if (!D.Present)
        return;
    const std::string Real = Resolved(D.Path);
    D.LockedBy = TUucpLock::Holder(Real, FRoots.LockFolders);
    // The process may end before its name is read; LockedByName is then empty and DeviceSummary
    // says "process" instead.
    if (D.LockedBy > 0)
        D.LockedByName = ReadLine("/proc/" + std::to_string(D.LockedBy) + "/comm");
    struct stat St {};
    if (::stat(Real.c_str(), &St) == 0) {
        // getgrgid returns storage that a later call may overwrite, so the name is copied at once.
        // A group id without an entry gives null and leaves Group as it was.
        if (const group* G = ::getgrgid(St.st_gid))
            D.Group = G->gr_name;
    }
    // access tests the real user's permissions without opening the port, so a device locked by
    // another program can still count as openable.
    D.Openable = ::access(Real.c_str(), R_OK | W_OK) == 0;
}

std::vector<TDeviceInfo> TPortInventory::Unnumbered() const
{
    std::vector<TDeviceInfo> Out;
    for (const TDeviceInfo& D : FDevices) {
        // If com1 leads to ttyUSB0, ttyS0 loses its default COM1 and is listed here, unless
        // another link leads to it.
        const bool Numbered = std::any_of(FComPorts.begin(), FComPorts.end(), [&](const TComEntry& C) {
            return !C.Dangling && C.Device.Name == D.Name;
        });
        if (!Numbered)
            Out.push_back(D);
    }
    return Out;
}

bool TPortInventory::IsSerialDevice(const std::string& Path) const
{
    const std::string Real = Resolved(Path);
    struct stat St {};
    if (Real.empty() || ::stat(Real.c_str(), &St) != 0 || !S_ISCHR(St.st_mode))
        return false;
    const std::string Name = NameUnder(FRoots.Dev, Real);
    if (IsPtySlave(Name))
        return true;
    // FDevices dates from construction, so a device plugged in later is refused, while a
    // pseudo-terminal was already accepted above without the list. A path outside Dev has an empty
    // Name and matches nothing.
    return std::any_of(FDevices.begin(), FDevices.end(),
                       [&](const TDeviceInfo& D) { return D.Name == Name; });
}

std::string TPortInventory::ByIdOf(const std::string& Real) const
{
    std::error_code E;
    // Without the test for an empty Real, an absent device would match a dangling by-id link,
    // since both resolve to an empty string.
    for (const auto& Link : fs::directory_iterator(FRoots.Dev + "/serial/by-id", E))
        if (!Real.empty() && Resolved(Link.path().string()) == Real)
            return Link.path().string();
    return {};
}

std::string TPortInventory::StableName(const std::string& Path) const
{
    // The by-id names come from the device's identity, so they hold when ttyUSB numbers change.
    // Without such a link the caller gets Path back unchanged.
    const std::string ById = ByIdOf(Resolved(Path));
    return ById.empty() ? Path : ById;
}

std::string DeviceSummary(const TDeviceInfo& D)
{
    std::string Text = D.Path;
    if (!D.Product.empty() || !D.VendorId.empty()) {
        Text += " (";
        if (!D.Manufacturer.empty())
            Text += D.Manufacturer + " ";
        Text += D.Product.empty() ? std::string("USB device") : D.Product;
        Text += ", " + D.VendorId + ":" + D.ProductId;
        if (!D.Serial.empty())
            Text += ", serial " + D.Serial;
        Text += ")";
    } else if (!D.Driver.empty()) {
        Text += " (" + D.Driver + ")";
    }
    // At most one state is added, the most basic first: a locked device does not also report
    // missing permissions, and a usable one gets no suffix.
    if (!D.Present)
        Text += ": absent";
    else if (D.LockedBy > 0)
        Text += ": busy, locked by " + (D.LockedByName.empty() ? std::string("process") : D.LockedByName)
              + " (" + std::to_string(D.LockedBy) + ")";
    else if (!D.Openable)
        Text += ": not openable by you" + (D.Group.empty() ? std::string() : "; join group " + D.Group);
    return Text;
}

std::string TPortInventory::Describe(unsigned Number) const
{
    const auto Com = std::find_if(FComPorts.begin(), FComPorts.end(),
                                  [&](const TComEntry& C) { return C.Number == Number; });
    std::string Text = "COM" + std::to_string(Number) + ": ";
    if (Com != FComPorts.end()) {
        if (Com->Target.empty())
            return Text + DeviceSummary(Com->Device);
        Text += Com->Leads + " -> " + Com->Target;
        return Text + (Com->Dangling ? "\nThe link leads nowhere." : "\n" + DeviceSummary(Com->Device));
    }
    // COM0 has no ttyS default, and Number - 1 would wrap round to a huge unsigned value, so it is
    // handled apart.
    Text += Number == 0 ? std::string("no device")
                        : FRoots.Dev + "/ttyS" + std::to_string(Number - 1) + ", absent";
    const std::vector<TDeviceInfo> Free = Unnumbered();
    if (Free.empty())
        return Text + "\nNo serial device without a COM number was found.";
    Text += "\nSerial devices without a COM number:";
    for (const TDeviceInfo& D : Free)
        Text += "\n  " + DeviceSummary(D);
    return Text + "\nGive one this number: portbench-cli link " + std::to_string(Number) + " "
         + Free.front().Path;
}

} // namespace platform
