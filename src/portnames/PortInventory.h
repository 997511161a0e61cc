#pragma once
// What this machine has in serial ports, and which COM numbers lead where,
// never by running another program or opening a port. On Linux
// (PortInventory.cpp) read from sysfs and udev's /dev/serial/by-id links;
// roots are parameters so that a fake tree can stand in. A serial device is
// a tty with a device behind it in sysfs (ttyS with a UART present, ttyUSB,
// ttyACM, ttyAMA...), or a pseudo-terminal slave such as socat's or the
// virtual device's. On Windows (PortInventoryWin32.cpp) the COM ports the
// system has names for, with what Plug and Play knows of them; the roots
// are not read there, and neither locks nor other openers are known.

#include "PortNames.h"
#include "serial/Holders.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace portnames {

struct TInventoryRoots {
    std::string Sys = "/sys";
    std::vector<std::string> LockFolders;
    // Where COM numbers lead; its Dev is also where the devices are.
    TRouteFolders Routes;
};

// The system's own roots and folders.
TInventoryRoots SystemRoots();

struct TDeviceInfo {
    std::string Name; // ttyUSB0, pts/3
    std::string Path; // /dev/ttyUSB0
    std::string Driver;
    std::string ById; // the stable /dev/serial/by-id/ link, if udev made one
    // USB devices: the identity a person recognises.
    std::string VendorId, ProductId, Manufacturer, Product, Serial;
    bool Present = false;
    pid_t LockedBy = 0; // a live process other than us holding its UUCP lock
    std::string LockedByName;
    // Other processes that have it open (ser2net takes no lock), where this user may see them.
    std::vector<serial::TOpener> OpenBy;
    bool Openable = true; // by this user
    std::string Group;    // the group that owns it (dialout, usually)
    // The machine's own use of it: the kernel's console (console=ttyS0), or a
    // login prompt (a getty among those that have it open). A test writes to
    // it and drives its lines: not without being told to.
    bool Console = false;
    std::string Login; // "agetty (812)"; empty for none
};

// The machine's own use of D in words ("the kernel's console", "a login
// prompt's, agetty (812)"), or empty for none.
std::string SystemUse(const TDeviceInfo& D);

// Whether Now is the adapter Before was: the same USB vendor, product and
// serial number (a device with no USB identity is taken as the same).
bool SameAdapter(const TDeviceInfo& Before, const TDeviceInfo& Now);

struct TComEntry {
    unsigned Number = 0;
    TComRoute Route;    // where Connect goes for it, and why
    std::string Target; // what the link says; empty for the default
    bool Dangling = false;
    TDeviceInfo Device; // valid unless Dangling
};

class TPortInventory {
public:
    explicit TPortInventory(TInventoryRoots Roots);

    // Every serial device, sorted by name.
    [[nodiscard]] const std::vector<TDeviceInfo>& Devices() const { return FDevices; }
    // Every COM number whose route leads to something: a link (dangling
    // included), or a ttyS default with a UART behind it.
    [[nodiscard]] const std::vector<TComEntry>& ComPorts() const { return FComPorts; }
    // Serial devices no COM number leads to.
    [[nodiscard]] std::vector<TDeviceInfo> Unnumbered() const;
    // Whether a serial device may have no COM number until given one (a link,
    // on Linux); on Windows every COM device has its own.
    static bool DevicesMayLackNumbers();
    // Whether Path is a serial device (following links).
    [[nodiscard]] bool IsSerialDevice(const std::string& Path) const;
    // Whether Path may lead to a device now, asking nothing but the file
    // system (Linux: it exists; Windows, whose COM names are no files: true).
    // A network port may always be there: only connecting tells.
    static bool MayBeThere(const std::string& Path);
    // The serial device Path leads to (following links), where it is one.
    [[nodiscard]] std::optional<TDeviceInfo> DeviceAt(const std::string& Path) const;
    // Path's stable by-id name, or Path itself when it has none.
    [[nodiscard]] std::string StableName(const std::string& Path) const;
    // COM Number's entry, or null where its route leads to nothing.
    [[nodiscard]] const TComEntry* Find(unsigned Number) const
    {
        for (const TComEntry& C : FComPorts)
            if (C.Number == Number)
                return &C;
        return nullptr;
    }
    [[nodiscard]] const TInventoryRoots& Roots() const { return FRoots; }

private:
    [[nodiscard]] TDeviceInfo Inspect(const std::string& Name) const;
    // The udev by-id link that resolves to the device at Real, or empty.
    [[nodiscard]] std::string ByIdOf(const std::string& Real) const;
    void Status(TDeviceInfo& Device) const;

    TInventoryRoots FRoots;
    // Who has which device open, read once for the whole listing (Linux).
    serial::TOpenDevices FOpen = serial::TOpenDevices::Scan();
    std::vector<TDeviceInfo> FDevices;
    std::vector<TComEntry> FComPorts;
};

} // namespace portnames
