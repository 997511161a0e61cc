// The port inventory on Windows: the COM ports the system has names for,
// from the DOS device names (which Wine's dosdevices links make too), each
// with the device behind it, and what Plug and Play knows of it (its name,
// its maker, a USB device's IDs and serial number) where it is a
// ports-class device. Nothing is opened: an open would raise DTR, which
// resets some devices (an Arduino), so whether a port is busy stays unknown
// here until Connect.

#include "PortInventory.h"

#include "UsbInstance.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

namespace portnames {
namespace {

// "COM12" -> 12; 0 for anything else.
unsigned ComNumberOf(const std::string& Name)
{
    if (Name.size() < 4 || Name.size() > 6 || Name.compare(0, 3, "COM") != 0
        || Name.find_first_not_of("0123456789", 3) != std::string::npos)
        return 0;
    return static_cast<unsigned>(std::stoul(Name.substr(3)));
}

// Every DOS device name: the list grows until it fits.
std::vector<std::string> DosDeviceNames()
{
    std::vector<char> Names(1 << 14);
    for (;;) {
        const DWORD Length = ::QueryDosDeviceA(nullptr, Names.data(), static_cast<DWORD>(Names.size()));
        if (Length != 0)
            break;
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || Names.size() > (1U << 24))
            return {};
        Names.resize(Names.size() * 2);
    }
    std::vector<std::string> List;
    for (const char* At = Names.data(); *At != '\0'; At += std::char_traits<char>::length(At) + 1)
        List.emplace_back(At);
    return List;
}

// The device a DOS name stands for: "\Device\Serial0".
std::string Target(const std::string& Name)
{
    char Text[1024] = {};
    return ::QueryDosDeviceA(Name.c_str(), Text, sizeof Text) != 0 ? std::string(Text) : std::string();
}

struct TPnp {
    std::string Name;         // "USB Serial Port (COM3)"
    std::string Manufacturer; // "FTDI"
    TUsbInstance Usb;
};

std::string Property(HDEVINFO Set, SP_DEVINFO_DATA& Info, DWORD Which)
{
    char Text[512] = {};
    DWORD Type = 0;
    if (::SetupDiGetDeviceRegistryPropertyA(Set, &Info, Which, &Type, reinterpret_cast<BYTE*>(Text),
                                            sizeof Text - 1, nullptr)
        == FALSE)
        return {};
    return Text;
}

// The present devices of the ports class, by the COM name their driver gave them.
std::map<std::string, TPnp> PlugAndPlay()
{
    std::map<std::string, TPnp> Ports;
    const HDEVINFO Set = ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (Set == INVALID_HANDLE_VALUE)
        return Ports;
    SP_DEVINFO_DATA Info{};
    Info.cbSize = sizeof Info;
    for (DWORD I = 0; ::SetupDiEnumDeviceInfo(Set, I, &Info) != FALSE; ++I) {
        const HKEY Key = ::SetupDiOpenDevRegKey(Set, &Info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (Key == INVALID_HANDLE_VALUE)
            continue;
        char PortName[64] = {};
        DWORD Size = sizeof PortName - 1;
        DWORD Type = 0;
        const bool Named
            = ::RegQueryValueExA(Key, "PortName", nullptr, &Type, reinterpret_cast<BYTE*>(PortName), &Size)
               == ERROR_SUCCESS
           && Type == REG_SZ;
        ::RegCloseKey(Key);
        if (!Named)
            continue;
        TPnp Pnp;
        Pnp.Name = Property(Set, Info, SPDRP_FRIENDLYNAME);
        Pnp.Manufacturer = Property(Set, Info, SPDRP_MFG);
        char Instance[512] = {};
        if (::SetupDiGetDeviceInstanceIdA(Set, &Info, Instance, sizeof Instance - 1, nullptr) != FALSE)
            Pnp.Usb = UsbInstanceOf(Instance);
        Ports[PortName] = Pnp;
    }
    ::SetupDiDestroyDeviceInfoList(Set);
    return Ports;
}

} // namespace

TInventoryRoots SystemRoots() { return {}; }

// The Linux inventory's scan of open devices has no counterpart here.
TPortInventory::TPortInventory(TInventoryRoots Roots) : FRoots(std::move(Roots)), FOpen()
{
    const std::map<std::string, TPnp> Pnp = PlugAndPlay();
    for (const std::string& Name : DosDeviceNames()) {
        const unsigned Number = ComNumberOf(Name);
        if (Number == 0)
            continue;
        TComEntry Com;
        Com.Number = Number;
        Com.Route = ComRoute(Number);
        TDeviceInfo& D = Com.Device;
        D.Name = Name;
        D.Path = Com.Route.Path;
        D.Driver = Target(Name);
        D.Present = true;
        if (const auto Found = Pnp.find(Name); Found != Pnp.end()) {
            D.Product = Found->second.Name;
            D.Manufacturer = Found->second.Manufacturer;
            D.VendorId = Found->second.Usb.VendorId;
            D.ProductId = Found->second.Usb.ProductId;
            D.Serial = Found->second.Usb.Serial;
        }
        FDevices.push_back(D);
        FComPorts.push_back(Com);
    }
    const auto ByNumber = [](const TComEntry& A, const TComEntry& B) { return A.Number < B.Number; };
    std::sort(FComPorts.begin(), FComPorts.end(), ByNumber);
    std::sort(FDevices.begin(), FDevices.end(),
              [](const TDeviceInfo& A, const TDeviceInfo& B) { return A.Name < B.Name; });
}

bool TPortInventory::DevicesMayLackNumbers() { return false; }

std::vector<TDeviceInfo> TPortInventory::Unnumbered() const { return {}; }

bool TPortInventory::IsSerialDevice(const std::string& Path) const
{
    return std::any_of(FDevices.begin(), FDevices.end(),
                       [&Path](const TDeviceInfo& D) { return serial::SameDevice(D.Path, Path); });
}

std::string TPortInventory::StableName(const std::string& Path) const { return Path; }

bool TPortInventory::MayBeThere(const std::string& /*Path*/) { return true; }

std::optional<TDeviceInfo> TPortInventory::DeviceAt(const std::string& Path) const
{
    for (const TDeviceInfo& D : FDevices)
        if (D.Path == Path)
            return D;
    for (const TComEntry& C : FComPorts)
        if (C.Route.Path == Path && !C.Dangling)
            return C.Device;
    return std::nullopt;
}

} // namespace portnames
