#pragma once
// SIGTERM, SIGINT and SIGHUP end the event loop instead of the process, so
// that the program leaves the way closing its window does: destructors run,
// ports get their settings back and lock files go.

namespace base {

// Call once, after the application object exists.
void QuitOnTerminationSignals();

// The signals' default action again, for when nothing is left to release
// and no event loop will run any more.
void ReleaseTerminationSignals();

} // namespace base
