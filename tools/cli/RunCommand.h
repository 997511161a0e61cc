#pragma once
// The echo and pairs subcommands: either test without a window, on the same
// console, port objects and tick handlers as the window (the real form, on
// Qt's offscreen platform), logging each line to standard output as the
// window logs it.

#include <string>

struct TRunOptions {
    bool Echo = true;
    std::string Out = "9";
    std::string In = "7";
    std::size_t Count = 0; // probes judged or pairs written; 0: no limit
    double Duration = 0;   // seconds; 0: no limit
    std::string JUnit;     // a file for the JUnit report; empty: none
};

// 0 clean, 1 a mismatch or timeout was logged, 2 a port could not be opened
// or a port text is not a number.
int RunTest(const TRunOptions& Options, int& argc, char** argv);
