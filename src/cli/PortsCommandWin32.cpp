// The ports subcommand on Windows: the COM ports the system has names for,
// from the DOS device names (which Wine's dosdevices links make too), each
// with the device behind it, its driver's device where the serial map of
// the registry names one, and what Plug and Play knows of it (its name, its
// maker, a USB device's IDs and serial number) where it is a ports-class device.

#include "PortsCommand.h"

#include "TermText.h"
#include "UsbInstance.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

std::string Target(const std::string& Name)
{
    char Text[1024] = {};
    return ::QueryDosDeviceA(Name.c_str(), Text, sizeof Text) != 0 ? std::string(Text) : std::string();
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: each value a driver's device, its data the COM name.
std::map<std::string, std::string> SerialMap()
{
    std::map<std::string, std::string> Map;
    HKEY Key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &Key)
        != ERROR_SUCCESS)
        return Map;
    for (DWORD I = 0;; ++I) {
        char Value[256] = {};
        BYTE Data[256] = {};
        DWORD ValueSize = sizeof Value;
        DWORD DataSize = sizeof Data - 1;
        DWORD Type = 0;
        if (::RegEnumValueA(Key, I, Value, &ValueSize, nullptr, &Type, Data, &DataSize) != ERROR_SUCCESS)
            break;
        if (Type == REG_SZ)
            Map[reinterpret_cast<const char*>(Data)] = Value;
    }
    ::RegCloseKey(Key);
    return Map;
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

std::string PnpText(const TPnp& P)
{
    std::string Text = P.Name.empty() ? std::string("device") : P.Name;
    if (!P.Manufacturer.empty())
        Text += ", " + P.Manufacturer;
    if (!P.Usb.VendorId.empty())
        Text += ", " + P.Usb.VendorId + ":" + P.Usb.ProductId;
    if (!P.Usb.Serial.empty())
        Text += ", serial " + P.Usb.Serial;
    return Text;
}

std::string PnpJson(const TPnp& P)
{
    return "{\"name\": " + JsonString(P.Name) + ", \"manufacturer\": " + JsonString(P.Manufacturer)
         + ", \"vendor_id\": " + JsonString(P.Usb.VendorId) + ", \"product_id\": "
         + JsonString(P.Usb.ProductId) + ", \"serial\": " + JsonString(P.Usb.Serial) + "}";
}

} // namespace

int ListPorts(bool AsJson)
{
    std::vector<std::pair<unsigned, std::string>> Ports;
    for (const std::string& Name : DosDeviceNames())
        if (const unsigned N = ComNumberOf(Name); N > 0)
            Ports.emplace_back(N, Name);
    std::sort(Ports.begin(), Ports.end());
    const auto Map = SerialMap();
    const auto Pnp = PlugAndPlay();
    std::string Out = AsJson ? "{\"ports\": [" : "";
    bool First = true;
    for (const auto& [Number, Name] : Ports) {
        const std::string Leads = "\\\\.\\" + Name;
        const auto Driver = Map.find(Name);
        const std::string DriverDevice = Driver != Map.end() ? Driver->second : std::string();
        const auto Found = Pnp.find(Name);
        if (AsJson) {
            Out += std::string(First ? "" : ",") + "\n  {\"com\": " + std::to_string(Number)
                 + ", \"leads\": " + JsonString(Leads) + ", \"device\": " + JsonString(Target(Name))
                 + ", \"driver_device\": " + JsonString(DriverDevice)
                 + ", \"pnp\": " + (Found != Pnp.end() ? PnpJson(Found->second) : std::string("null")) + "}";
        } else {
            // What the system says is escaped for the terminal; the name we open is ours.
            // The serial map's device is said only where it is not the link's own target.
            const std::string Device = Target(Name);
            Out += Name + ": " + Leads + " -> "
                 + TerminalText(Device
                                + (DriverDevice.empty() || DriverDevice == Device ? std::string()
                                                                                  : " (" + DriverDevice + ")")
                                + (Found != Pnp.end() ? "; " + PnpText(Found->second) : std::string()))
                 + "\n";
        }
        First = false;
    }
    if (AsJson)
        Out += "]}\n";
    else if (Ports.empty())
        Out = "No COM port on this machine.\n";
    std::fwrite(Out.data(), 1, Out.size(), stdout);
    return 0;
}
