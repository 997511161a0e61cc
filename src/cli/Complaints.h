#pragma once
// What the companion says on standard error of the two failures every
// command can meet: a usage error, and standard output refusing what it was
// given. Each in one wording wherever it is found.

#include <cstdio>
#include <string>

// "portbench-cli: WHY" and where to read more, as git and tio give them:
// the whole usage would bury the cause. Why is escaped for the terminal.
void SayUsageError(FILE* Err, const std::string& Why);

// "portbench-cli: cannot write standard output", with the system's words
// for Errno where there is one (not 0).
void SayOutputFailed(FILE* Err, int Errno);
