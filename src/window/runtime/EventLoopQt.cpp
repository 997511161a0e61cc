// The event loop on Linux: the Qt application's.

#include "base/EventLoop.h"

#include <QCoreApplication>

namespace base {

void RunEventLoop() { QCoreApplication::exec(); }

void QuitEventLoop() { QCoreApplication::quit(); }

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

} // namespace base
