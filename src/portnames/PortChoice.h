#pragma once
// A port as a run is given it: what the log calls it, what reports call it,
// and the device path that is opened. The window's fields hold COM numbers;
// the companion takes a COM number or a device path.

#include "PortNames.h"

#include <cstdint>
#include <string>

namespace portnames {

struct TPortChoice {
    // The log's name: "COM" and the number as parsed (COM265, COM-1), or the
    // device path as given.
    std::string Name;
    // The reports' name: the COM number opened and the device it leads to
    // ("COM9 (/dev/ttyS8)"), or the device path as given.
    std::string Label;
    // What is opened; empty where a COM number leads nowhere.
    std::string Path;
    // The COM number opened, or -1 for a device path.
    int Number = -1;
};

// The companion's name for the port: the COM number opened (COM9 for 265),
// or the device path as given.
std::string OpenedName(const TPortChoice& Port);

// The port a parsed port field opens: its low 8 bits, as the route leads.
TPortChoice ComChoice(std::int32_t Parsed, const TRouteFolders& Folders = SystemRouteFolders());

// A device path, opened as it is.
TPortChoice DeviceChoice(const std::string& Path);

// A port text of the companion: a device path where it holds a '/',
// otherwise integer text as the window's fields take it (EConvertError
// when it is neither).
TPortChoice PortChoiceOf(const std::string& Text, const TRouteFolders& Folders = SystemRouteFolders());

} // namespace portnames
