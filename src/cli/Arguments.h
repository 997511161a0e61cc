#pragma once
// The companion's arguments read into a command's options: each value
// checked as it comes, no option given twice unless it may repeat, and the
// options checked together at the end. What cannot be taken is a usage
// error, thrown as EUsage for the program to say and end with 64.

#include "HeadlessRun.h"
#include "LinesCommand.h"
#include "LoopCommand.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EUsage with Why: the cause, without the program's name.
[[noreturn]] void Refuse(const std::string& Why);

bool IsHelp(const std::string& Arg);

// Each command's options from the arguments after its name; none where
// --help was asked for.
std::optional<TRunOptions> RunArguments(const std::string& Command, const std::vector<std::string>& Args);
std::optional<TLoopOptions> LoopArguments(const std::vector<std::string>& Args);
std::optional<TLinesOptions> LinesArguments(const std::vector<std::string>& Args);
