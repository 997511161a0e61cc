/*
 * Extracts a USB vendor, product and serial number from a Windows device instance id. Matching
 * runs on an uppercased copy, while the serial is cut from the original text to keep its case. An
 * id without both numbers gives an empty result.
 */
#include "UsbInstance.h"

#include <algorithm>
#include <cctype>

namespace portnames {

namespace {

std::string Upper(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    return Text;
}

// The four hex digits after Key ("VID_"), or empty.
std::string FourHex(const std::string& Id, const std::string& Key)
{
    const auto At = Id.find(Key);
    if (At == std::string::npos || At + Key.size() + 4 > Id.size())
        return {};
    const std::string Digits = Id.substr(At + Key.size(), 4);
    return Digits.find_first_not_of("0123456789ABCDEF") == std::string::npos ? Digits : std::string();
}

} // namespace

TUsbInstance UsbInstanceOf(const std::string& InstanceId)
{
    const std::string Id = Upper(InstanceId);
    TUsbInstance Usb;
    Usb.VendorId = FourHex(Id, "VID_");
    Usb.ProductId = FourHex(Id, "PID_");
    // Both or neither: a lone vendor or product number is dropped too.
    if (Usb.VendorId.empty() || Usb.ProductId.empty())
        return {};
    if (Id.rfind("USB\\", 0) == 0) {
        // USB\VID_xxxx&PID_xxxx[&MI_nn]\SERIAL: a serial Windows made up holds '&'.
        const auto Slash = InstanceId.rfind('\\');
        const std::string Last = InstanceId.substr(Slash + 1);
        // Slash 3 ends the prefix, so the serial must follow a later one.
        if (Slash > 4 && Last.find('&') == std::string::npos)
            Usb.Serial = Last;
    } else if (Id.rfind("FTDIBUS\\", 0) == 0) {
        // FTDIBUS\VID_xxxx+PID_xxxx+SERIALA\0000: the serial and the port's letter.
        const auto Plus = InstanceId.find('+', InstanceId.find('+') + 1);
        const auto Slash = InstanceId.find('\\', Plus);
        // In FTDIBUS\VID_0403+PID_6001+AB12A\0000, Plus is 25 and Slash 31, so 4 characters from
        // 26 give AB12, without the port letter.
        if (Plus != std::string::npos && Slash != std::string::npos && Slash > Plus + 2)
            Usb.Serial = InstanceId.substr(Plus + 1, Slash - Plus - 2);
    }
    return Usb;
}

} // namespace portnames
