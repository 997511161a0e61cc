#pragma once
// The thread's event loop, which delivers the ticks (and, on Linux, the
// ports' input): the companion runs it until its run ends. The platform's
// loop stands behind it (PollLoop.cpp for the companion on Linux,
// window/runtime/EventLoopQt.cpp where the Qt window runs, EventLoopWin32.cpp
// on Windows).

namespace base {

// Runs the loop until QuitEventLoop.
void RunEventLoop();
// Ends the running loop once control returns to it.
void QuitEventLoop();
// Handles what is waiting (ticks, signals said, window messages), for a
// caller that runs a loop of its own; waits for nothing.
void ProcessPendingEvents();

} // namespace base
