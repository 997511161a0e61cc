#include "CoreLoop.h"

#include "base/QuitSignals.h"

std::unique_ptr<TCoreLoop> StartCoreLoop(int& /*argc*/, char** /*argv*/)
{
    // The thread's message loop needs no object of its own.
    base::QuitOnTerminationSignals();
    return std::make_unique<TCoreLoop>();
}
