#pragma once
// The line a report names for a run's port: the format the driver held, or,
// over raw TCP, the server's, which nothing the run sends can ask or read back.

#include "portnames/PortChoice.h"
#include "serial/LineSettings.h"

#include <string>

inline constexpr const char* ServersLine = "the server's (raw TCP)";

std::string LineNamed(const portnames::TPortChoice& Port, const serial::TLineSettings& Held);
