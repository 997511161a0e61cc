#pragma once
// The English wording of why a port did not open, and of what an open found,
// in one place for the window and the companion (InventoryText.h words what
// the port inventory found).

#include "PortChoice.h"
#include "serial/OpenResult.h"

#include <string>
#include <vector>

namespace portnames {

// The processes that have a device open: "ser2net (412), process (77)".
std::string OpenersText(const std::vector<serial::TOpener>& List);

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
