#pragma once
// The companion's event loop for the ticks and the ports: no window and no
// display. Signals that would end the process end the loop instead
// (base/QuitSignals.h; on Windows Ctrl+C, Ctrl+Break and the console
// closing). On Linux it is our own loop (base/PollLoop.h), on Windows the
// thread's message loop.

#include <memory>

// Held while the loop is wanted.
class TCoreLoop {
public:
    TCoreLoop() = default;
    TCoreLoop(const TCoreLoop&) = delete;
    TCoreLoop& operator=(const TCoreLoop&) = delete;
    virtual ~TCoreLoop() = default;
};

std::unique_ptr<TCoreLoop> StartCoreLoop(int& argc, char** argv);
