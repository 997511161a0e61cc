#pragma once
// The lines subcommand: the modem control lines a loopback plug or a cable
// joins, found by driving each output in turn, and where an expectation is
// given, a verdict on it. The wiring on standard output.

#include "CablePorts.h"
#include "cable/ModemWiring.h"
#include "serial/LineSettings.h"

#include <optional>
#include <string>
#include <vector>

struct TLinesOptions {
    TWirePorts Wire;
    std::optional<cable::TExpectation> Expect;
    std::string ExpectText;
    bool Break = false;
    bool ChipLoopback = false;
    bool Exclusive = false;
    // A port the machine itself uses (its console, a login prompt) is tested, not refused.
    bool Force = false;
};

// Clean (found, and as expected where asked), Failed (not as expected),
// NotRun (a port would not open, or has no modem control lines).
int RunLines(const TLinesOptions& Options, int& argc, char** argv);
