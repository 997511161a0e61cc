#pragma once
// Whether what came back under a port's name is the USB adapter that went
// (--reconnect): the adapter a run began on, noted, and held to the one
// found under the name later.

#include "PortChoice.h"
#include "PortInventory.h"

#include <optional>
#include <string>

namespace portnames {

// The USB adapter at Path, where it is one.
std::optional<TDeviceInfo> UsbAdapterAt(const TPortInventory& Inventory, const std::string& Path);

// A port that went away, looked for under the name it was given (Given):
// where the name leads, once a device is there again that is Before (none:
// any device will do); or, in words (Name for the port), which other
// adapter came back instead.
struct TPortBack {
    std::optional<TPortChoice> Port; // none while nothing is back
    std::string Other;               // another adapter came back: the run ends
};
TPortBack PortBack(const std::string& Given, const std::optional<TDeviceInfo>& Before,
                   const std::string& Name);

} // namespace portnames
