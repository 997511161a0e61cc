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
    std::chrono::milliseconds Delay{0}; // added to every reply's wait
    std::string Timing;
    // Given terminals to play on, instead of pseudo-terminals of our own.
    std::string OutTty;
    std::string InTty;
    // Take commands on standard input, for a soak.
    bool Control = false;
    // The wire mode instead of a device (see Wire.h): Cable joins the two
    // ports; WireRate paces it in characters a second (0: not paced).
    bool Wire = false;
    bool Cable = false;
    double WireRate = 0;
    // Where to record, as JSON lines, every probe cut, every write to the in
    // port, every sentence and every command done; empty: nowhere.
    std::string Record;
};

// Exits with the usage on --help (0) and on a bad argument (2).
TOptions ParseArguments(int argc, char* argv[]);
