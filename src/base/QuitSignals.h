#pragma once
// On Windows: Ctrl+C and Ctrl+Break (as SIGINT), the console closing, the
// user logging off and the system shutting down (as SIGTERM) end it.
// On Linux: every signal whose default is to end the process (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM and the rest, real-time ones included) ends the
// event loop instead, so that the program leaves the way closing its window
// does: destructors run, ports get their settings back and lock files go.
// Faults the process raises itself (SIGSEGV, SIGABRT...) keep their default.

#include <string>

namespace base {

// Call once, after the application object exists.
void QuitOnTerminationSignals();

// The signals' default action again, for when nothing is left to release
// and no event loop will run any more.
void ReleaseTerminationSignals();

// The first signal that ended the event loop, or is about to (caught, not
// yet seen by the loop: SignalCaught.h), or 0 for none.
int QuitSignal();

// Whether Signal is one a person stops an open-ended run with: Ctrl+C,
// SIGTERM, SIGHUP (on Windows Ctrl+C, Ctrl+Break and the console closing,
// which arrive as SIGINT and SIGTERM).
bool IsStopSignal(int Signal);

// A signal's name as people know it: "SIGTERM", "SIGRTMIN+3".
std::string SignalName(int Signal);

} // namespace base
