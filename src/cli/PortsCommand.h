#pragma once
// The ports, link and unlink subcommands: the COM numbers of this machine
// (PortsList.cpp, both platforms), and giving or taking one from a serial
// device (links in the user's ports folder only; PortsCommand.cpp, Linux).
// Each returns the exit status.

#include <string>

int ListPorts(bool Json);
int LinkPort(unsigned Number, const std::string& Device, bool Force);
int UnlinkPort(unsigned Number);
