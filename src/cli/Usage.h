#pragma once
// The companion's usage: the commands at a glance, and each command's own.

#include <string>

// Every command in a line, the ports, the exit statuses.
std::string UsageText();
// Command's own synopsis, options and notes; the whole usage for a command that has none of its own.
std::string UsageText(const std::string& Command);
// The usage (Command's own, where given) on standard output; the exit status (74 where it could not be
// written).
int Help(const std::string& Command = {});
