#pragma once
// The loop subcommand: a seeded pattern through bare wires (loopback plugs,
// cables between two ports), all at once, each with its own verdict; the
// reports on standard output, causes on standard error.

#include "CablePorts.h"
#include "serial/LineSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TLoopOptions {
    std::vector<TWirePorts> Wires;
    std::optional<std::uint32_t> Seed;
    std::uint64_t Bytes = 0; // 0: Duration, or five seconds of the line
    double Duration = 0;
    double Rate = 0;  // bytes a second; 0: as fast as the line goes
    double Pause = 0; // seconds each reader pauses mid-stream; 0: none
    std::optional<serial::TLineSettings> Line;
    bool Exclusive = false;
    // A port the machine itself uses (its console, a login prompt) is tested, not refused.
    bool Force = false;
    bool ChipLoopback = false;
    // Seconds to wait for a port that went away; 0: a port gone ends its wires.
    double Reconnect = 0;
    std::string JUnit;
    std::string SummaryJson;
    std::string Html;
};

// Clean, Failed (a fault on any wire), NotRun (a port would not open or
// went away, a port text is no port), Usage (a report's file refused),
// OutputError, or 128 + N for a signal that cut it short.
int RunLoop(const TLoopOptions& Options, int& argc, char** argv);
