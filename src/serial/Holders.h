#pragma once
// Facts about who may open a device or holds it, read without opening it: the
// group that owns it and the name of a process. One home for the serial
// layer's open (which words a refusal) and the port listing.

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace serial {

// The group that owns the device (dialout, usually), or empty.
std::string DeviceGroup(const struct stat& St);

// A process's command name, or empty where it cannot be read (or is gone).
std::string ProcessName(pid_t Pid);

} // namespace serial
