#pragma once
// What a Windows device instance ID says of a USB device: its vendor and
// product IDs and, where the ID carries one, its serial number
// ("USB\VID_0403&PID_6001\A123XYZ"; FTDI's driver: "FTDIBUS\VID_0403+PID_6001+A123XYZA\0000").

#include <string>

namespace portnames {

struct TUsbInstance {
    std::string VendorId;  // "0403", as the ID writes it; empty where it names none
    std::string ProductId; // "6001"
    std::string Serial;    // empty where the ID carries none (Windows made one up: it holds '&')

    bool operator==(const TUsbInstance&) const = default;
};

TUsbInstance UsbInstanceOf(const std::string& InstanceId);

} // namespace portnames
