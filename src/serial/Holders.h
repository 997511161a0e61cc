#pragma once
// Facts about who may open a device or holds it, read without opening it: the
// group that owns it, the name of a process, the holder of a flock. One home for the serial
// layer's open (which words a refusal) and the port listing.

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace serial {

// The group that owns the device (dialout, usually), or empty.
std::string DeviceGroup(const struct stat& St);

// A process's command name, or empty where it cannot be read (or is gone).
std::string ProcessName(pid_t Pid);

// The live process other than this one that holds a flock on the file St
// describes (as picocom and tio hold a port, with no lock file), from
// /proc/locks; 0 for none. The file is not opened.
pid_t FlockHolder(const struct stat& St);

} // namespace serial
