#pragma once
// Facts about who may open a device or holds it, read without opening it: the
// group that owns it, the name of a process, the holder of a flock. One home for the serial
// layer's open (which words a refusal) and the port listing.

#include "OpenResult.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace serial {

// The group that owns the device (dialout, usually), or empty.
std::string DeviceGroup(const struct stat& St);

// A process's command name, or empty where it cannot be read (or is gone).
std::string ProcessName(pid_t Pid);

// The live process other than this one that holds a flock on the file St
// describes (as picocom and tio hold a port, with no lock file), from
// /proc/locks; 0 for none. The file is not opened.
pid_t FlockHolder(const struct stat& St);

// /dev/ptmx and /dev/pts/ptmx: each open makes a new pseudo-terminal master.
bool IsPtyMultiplexer(const struct stat& St);

// Which processes other than this one have which character devices open, as
// fuser finds them: read once from /proc (where this user may read it),
// without opening any device.
class TOpenDevices {
public:
    static TOpenDevices Scan();

    // The processes that have the device St describes open. A pseudo-terminal's
    // far end (the process holding its master) is not counted: it is the other
    // end of the wire.
    [[nodiscard]] std::vector<TOpener> Of(const struct stat& St) const;

private:
    struct TProcess {
        pid_t Pid = 0;
        std::vector<dev_t> Devices; // the character devices it has open
        std::vector<int> Masters;   // the pseudo-terminals whose master it holds
    };
    std::vector<TProcess> FProcesses;
};

// TOpenDevices::Scan().Of(St): for one device.
std::vector<TOpener> OtherOpeners(const struct stat& St);

} // namespace serial
