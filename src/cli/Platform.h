#pragma once
// What the companion does differently on each platform (PlatformPosix.cpp,
// PlatformWin32.cpp): the rest of its commands are one for both.

#include <optional>
#include <string>
#include <vector>

// The usage's lines on ports (and, on Linux, link and unlink), and its
// closing paragraph on what a port is.
const char* PortsUsage();
const char* PortNaming();
// The usage's sentences on a port that will not open or that another program
// has open too, and the end of its exit statuses: those a stop gives.
const char* OpenNotes();
const char* SignalStatuses();

// The commands only this platform has (link and unlink on Linux): the exit
// status, or none where Command is none of them.
std::optional<int> PlatformCommand(const std::string& Command, const std::vector<std::string>& Args);

// Standard output and error are open (a descriptor left closed would be taken
// by the next file opened, a serial port say, and get the log): false, said
// where it can be, when either is not. Then they are readied for the log.
bool ReadyStandardStreams();

// Standard output is a pipe whose reader has gone: a run that writes little
// while it runs (loop) stops then, as one that writes a line a probe does at
// its next line. Never on Windows, whose pipes do not say so until written.
bool OutputReaderGone();
