#pragma once
// Whether what came back under a port's name is the USB adapter that went
// (--reconnect): the adapter a run began on, noted, and held to the one
// found under the name later.

#include "PortInventory.h"

#include <optional>
#include <string>

namespace portnames {

// The USB adapter at Path, where it is one.
std::optional<TDeviceInfo> UsbAdapterAt(const TPortInventory& Inventory, const std::string& Path);

// Held to Before (none: any device will do), what Now has at Path: empty
// where it is the same adapter or nothing is there yet (Present says which),
// else in words, Name for the port, which adapter came back instead.
std::string OtherAdapterText(const TPortInventory& Now, const std::optional<TDeviceInfo>& Before,
                             const std::string& Path, const std::string& Name, bool& Present);

} // namespace portnames
