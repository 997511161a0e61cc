#pragma once
// A test run without a window, on a console that the caller made: Connect as
// the window's button does, each log line to Out as it is logged, until the
// count, the time, a signal or an error ends it; then Disconnect, and the
// summary (and any error) on Err, the reports written, the exit status.

#include <cstddef>
#include <cstdio>
#include <string>

class TMainForm;

struct TRunOptions {
    bool Echo = true;
    std::string Out = "9";
    std::string In = "7";
    std::size_t Count = 0; // probes judged or pairs written; 0: no limit
    double Duration = 0;   // seconds; 0: no limit
    std::string JUnit;     // a file for the JUnit report; empty: none
    std::string Timings;   // a file for one CSV row a probe; empty: none
    // What each side is called in the summary and the report, where it was
    // given as a device path; empty: "COM" and the text.
    std::string OutName;
    std::string InName;
};

// 0 clean, 1 a mismatch or timeout was judged, 2 a port could not be opened,
// a port text is not a number or an error report ended the run, 74 (unless 2
// stands) standard output refused a line or a report could not be written.
int RunOnConsole(TMainForm& Form, const TRunOptions& Options, FILE* Out, FILE* Err);
