#pragma once
// The first termination signal the process caught (base/QuitSignals.h), as
// soon as its handler ran, before any event loop has seen it: for waits
// outside the loop (a connection, a server's answer), which look now and
// then and give up once there is one. 0 for none. Nothing else here, so that
// a layer with no event loop may ask.

namespace base {

int SignalCaught();

// For the signal handler alone: safe to call there.
void NoteSignalCaught(int Signal);

} // namespace base
