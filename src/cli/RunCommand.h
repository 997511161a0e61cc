#pragma once
// The echo and pairs subcommands: either test without a window, on the same
// run object, port objects and tick handlers as the window, logging each
// line to standard output as the window logs it.

#include "HeadlessRun.h"

// As RunHeadless; and Usage when a report's file is refused before the run.
int RunTest(const TRunOptions& Options, int& argc, char** argv);
