#pragma once
// The device's command line.

#include "Modes.h"

#include <chrono>
#include <string>

struct TOptions {
    const TMode* Mode = FindMode("echo");
    std::string Folder;
    unsigned Out = 9;
    unsigned In = 7;
    bool Pace = false;
    // Silence after a probe's last byte that ends it (probes carry no terminator).
    std::chrono::milliseconds Gap{2};
    std::string Timing;
    // Given terminals to play on, instead of pseudo-terminals of our own.
    std::string OutTty;
    std::string InTty;
    // Take commands on standard input, and record on standard output what
    // reaches the device and what it writes ("@" lines), for a soak.
    bool Control = false;
};

// Exits with the usage on --help (0) and on a bad argument (2).
TOptions ParseArguments(int argc, char* argv[]);
