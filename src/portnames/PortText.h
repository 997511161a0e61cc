#pragma once
// The English wording of what the port inventory found and why a port did
// not open, in one place for the window's tooltips and the companion.

#include "PortChoice.h"
#include "PortInventory.h"
#include "serial/OpenResult.h"

#include <string>
#include <vector>

namespace portnames {

// One line about a device: where it is, what it is, and its state ("busy,
// locked by ...", "not openable by you; join group ...").
std::string DeviceSummary(const TDeviceInfo& Device);

// Where COM Number leads and what is there, in a few lines for a tooltip.
std::string DescribeCom(const TPortInventory& Inventory, unsigned Number);

// Why Port would not open, in one line: where it leads and the cause that
// the open found (no such device, not a terminal device, permission denied
// and the group that lets one in, busy and who holds it, the other port's
// own device). Other is the run's other port, for the last.
std::string OpenFailureText(const TPortChoice& Port, const serial::TOpenResult& Why,
                            const TPortChoice& Other = {});

// That Port opened over another program's stale lock, in one line: the
// lock's file, and the process it named that has ended, or that it named none.
std::string TakeoverText(const TPortChoice& Port, const serial::TStaleLock& Lock);

// That Port opened, but other processes have its device open too, in one line.
std::string SharedText(const TPortChoice& Port, const std::vector<serial::TOpener>& Others);

// The cause's name for scripts (--summary-json): "absent", "locked"...
std::string OpenErrorName(serial::TOpenError Error);

// The note that the override folder is in force; empty when it is not.
std::string OverrideNote(const TRouteFolders& Folders);

} // namespace portnames
