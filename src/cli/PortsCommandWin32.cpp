// The ports subcommand on Windows: the COM ports the system has names for,
// from the DOS device names (which Wine's dosdevices links make too), each
// with the device behind it and, where the serial map of the registry names
// one, its driver's device.

#include "PortsCommand.h"

#include "TermText.h"

#include <windows.h>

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

} // namespace

int ListPorts(bool AsJson)
{
    std::vector<std::pair<unsigned, std::string>> Ports;
    for (const std::string& Name : DosDeviceNames())
        if (const unsigned N = ComNumberOf(Name); N > 0)
            Ports.emplace_back(N, Name);
    std::sort(Ports.begin(), Ports.end());
    const auto Map = SerialMap();
    std::string Out = AsJson ? "{\"ports\": [" : "";
    bool First = true;
    for (const auto& [Number, Name] : Ports) {
        const std::string Leads = "\\\\.\\" + Name;
        const auto Driver = Map.find(Name);
        const std::string DriverDevice = Driver != Map.end() ? Driver->second : std::string();
        if (AsJson) {
            Out += std::string(First ? "" : ",") + "\n  {\"com\": " + std::to_string(Number)
                 + ", \"leads\": " + JsonString(Leads) + ", \"device\": " + JsonString(Target(Name))
                 + ", \"driver_device\": " + JsonString(DriverDevice) + "}";
        } else {
            Out += Name + ": " + Leads + " -> " + Target(Name)
                 + (DriverDevice.empty() ? std::string() : " (" + DriverDevice + ")") + "\n";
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
