#pragma once
// The echo and pairs subcommands: either test without a window, on the same
// console, port objects and tick handlers as the window (the real form, on
// Qt's offscreen platform), logging each line to standard output as the
// window logs it.

#include "HeadlessRun.h"

// As RunOnConsole; and 64 when a report's file is refused before the run.
int RunTest(const TRunOptions& Options, int& argc, char** argv);
