#pragma once
// A test run without a window: the companion drives the run object itself.
// Connect, each log line to Out as it is logged, until the count, the time,
// a signal or an error ends it; then Disconnect, and the summary (and any
// error) on Err, the reports written, the exit status.

#include "WindowLayout.h"
#include "base/ExitStatus.h"
#include "run/TestKind.h"
#include "serial/LineSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TTestRun;

struct TRunOptions {
    TTest Test = TTest::Echo;
    // The port texts as given: COM numbers as the window's fields take them,
    // or device paths; unless given, the window's own defaults.
    std::string Out = layout::OutPortEdit.Text;
    std::string In = layout::InPortEdit.Text;
    std::size_t Count = 0;   // probes judged or pairs written; 0: no limit
    double Duration = 0;     // seconds; 0: no limit
    std::string JUnit;       // a file for the JUnit report; empty: none
    std::string Timings;     // a file for one CSV row a probe; empty: none
    std::string SummaryJson; // a file for the summary as JSON; empty: none
    std::string Html;        // a file for the report page; empty: none
    // The probes' generator seeded with this instead of the time of day, so
    // that a run's probes can be had again.
    std::optional<std::uint32_t> Seed;
    // A port that another process has open too does not open (else: a warning).
    bool Exclusive = false;
    // A port the machine itself uses (its console, a login prompt) is tested, not refused.
    bool Force = false;
    // The line format, checked against what the driver took; none: the window's 19200 7E1.
    std::optional<serial::TLineSettings> Line;
    int ReplyWait = 1000; // ms a probe waits for its reply, the window's second unless given
    // Seconds a run waits for a port that went away to come back, and goes
    // on; 0: a port that goes away is not waited for.
    double Reconnect = 0;
    std::string LineEnd = "\r"; // what ends a reply
    std::string LineEndName = "CR";
    bool Now = false; // pairs: stamped with the current UTC time and date
    // Echo: several pairs of port texts (out, in), each its own run with its
    // own far end, all at once; empty: the one of Out and In.
    std::vector<std::pair<std::string, std::string>> Pairs;
};

// Clean, Failed (a mismatch or timeout was judged, a write fell short),
// NotRun (a port could not be opened, a port text is not a number or an
// error report ended the run), OutputError (unless NotRun stands: standard
// output refused a line or a report could not be written). Needs the thread's
// event loop (StartCoreLoop), which runs the ticks.
base::TExitStatus RunHeadless(TTestRun& Run, const TRunOptions& Options, FILE* Out, FILE* Err);

// As RunHeadless, for each of Options.Pairs on a run of its own (Runs, one a
// pair), all in one event loop: each pair's log lines prefixed "OUT>IN ", its
// own summary, a JUnit suite a pair, and the worst pair's status.
base::TExitStatus RunHeadlessPairs(const std::vector<TTestRun*>& Runs, const TRunOptions& Options, FILE* Out,
                                   FILE* Err);
