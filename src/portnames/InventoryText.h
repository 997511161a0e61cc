#pragma once
// The English wording of what the port inventory found, for the window's
// tooltips and the companion's listing.

#include "PortInventory.h"

#include <string>

namespace portnames {

// One line about a device: where it is, what it is, and its state ("busy,
// locked by ...", "not openable by you; join group ...").
std::string DeviceSummary(const TDeviceInfo& Device);

// Where COM Number leads and what is there, in a few lines for a tooltip.
std::string DescribeCom(const TPortInventory& Inventory, unsigned Number);

} // namespace portnames
