#pragma once
// The echo and pairs subcommands: either test without a window, on the same
// console, port objects and tick handlers as the window (the real form, on
// Qt's offscreen platform), logging each line to standard output as the
// window logs it.

#include "HeadlessRun.h"

// 0 clean, 1 a mismatch or timeout was judged, 2 a port could not be opened,
// a port text is not a number, an error report ended the run or a report
// could not be written; 64 a report's file is refused before the run.
int RunTest(const TRunOptions& Options, int& argc, char** argv);
