#pragma once
// The companion's Qt core application: an event loop for the ticks and the
// ports, no window and no display. Standard error carries the companion's
// own texts only: Qt's remarks (such as a missing XDG_RUNTIME_DIR when run as
// root or from a service) are dropped, a fatal one is still said. Signals
// that would end the process end the loop instead (base/QuitSignals.h).

#include <QCoreApplication>

#include <memory>

std::unique_ptr<QCoreApplication> StartCoreLoop(int& argc, char** argv);
