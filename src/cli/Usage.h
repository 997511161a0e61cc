#pragma once
// The companion's usage, and refusing an argument with it.

#include <string>

std::string UsageText();
// Says Why and the usage on standard error, and exits with the usage status (64).
[[noreturn]] void Refuse(const std::string& Why);
bool IsHelp(const std::string& Arg);
// The usage on standard output; the exit status (74 where it could not be written).
int Help();
