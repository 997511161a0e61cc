#pragma once
// The English wording of what the port inventory found, in one place for the
// port fields' tooltips and `portbench-cli ports`.

#include "PortInventory.h"

#include <string>

namespace portnames {

// One line about a device: where it is, what it is, and its state ("busy,
// locked by ...", "not openable by you; join group ...").
std::string DeviceSummary(const TDeviceInfo& Device);

// Where COM Number leads and what is there, in a few lines for a tooltip.
std::string DescribeCom(const TPortInventory& Inventory, unsigned Number);

// Why COM Number would not open, in one line: where it leads and what the
// system says of it there (no such device, not a terminal device, permission
// denied and the group that lets one in, busy and who holds it).
std::string OpenProblem(const TPortInventory& Inventory, unsigned Number);

// The note that the override folder is in force; empty when it is not.
std::string OverrideNote(const TRouteFolders& Folders);

} // namespace portnames
