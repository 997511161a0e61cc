#pragma once
// The modem control lines a plug or a cable joins: drive RTS and DTR one
// at a time, read CTS, DSR, DCD and RI each time, and say which output
// reaches which input; and whether that is the wiring expected of a
// loopback plug, a null-modem cable or a table of one's own.

#include "serial/SerialDevice.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cable {

// The inputs, as bits of a set.
enum TInput : std::uint8_t { Cts = 1, Dsr = 2, Dcd = 4, Ri = 8 };
// The outputs, as indexes.
enum class TOutput { Rts = 0, Dtr = 1 };

struct TWiring {
    // The inputs that followed each output (RTS, DTR).
    std::array<std::uint8_t, 2> Drives{};
    // The inputs on whatever the outputs were, and those never on.
    std::uint8_t AlwaysOn = 0;
    std::uint8_t NeverOn = 0;
    // With a break sent: whether the reading side's driver counted it; none
    // where it keeps no counters.
    std::optional<bool> BreakArrived;
    bool BreakSent = false;

    bool operator==(const TWiring&) const = default;
};

// Drives Drive's outputs (both off, RTS alone, DTR alone), reading Read's
// inputs Settle after each change; then, with Break, a break of 100 ms.
// Drive's outputs are put back as found. None where either driver has no
// modem control lines (a pty).
std::optional<TWiring> FindWiring(serial::TSerialDevice& Drive, serial::TSerialDevice& Read,
                                  std::chrono::milliseconds Settle, bool Break);

// "RTS -> CTS, DTR -> DSR DCD, RI not connected"; inputs always on say so.
std::string WiringText(const TWiring& Wiring);

struct TExpectation {
    // For each output, the inputs it must reach and those it may reach.
    std::array<std::uint8_t, 2> Required{};
    std::array<std::uint8_t, 2> Allowed{};
};

// "loopback" and "null-modem" (RTS to CTS, DTR to DSR, DCD and RI as they
// are wired), or a table: "RTS=CTS,DTR=DSR+DCD", where every output not
// named must reach nothing. None where Text is neither.
std::optional<TExpectation> ParseExpectation(std::string_view Text);
extern const char* const ExpectationForms;

// The wires missing and extra against an expectation, as "missing RTS ->
// CTS; extra DTR -> RI"; empty where the wiring is as expected.
std::string WiringProblems(const TWiring& Wiring, const TExpectation& Expected);

} // namespace cable
