#pragma once
// The companion's usage, and refusing an argument with it.

#include <string>

std::string UsageText();
// The usage on standard output; the exit status (74 where it could not be written).
int Help();
