/*
 * Provides the event loop as a base::TPollLoop, held until the caller drops the returned object;
 * the arguments go unused.
 */
#include "CoreLoop.h"

#include "base/PollLoop.h"
#include "base/QuitSignals.h"

namespace {

class TOwnCoreLoop final : public TCoreLoop {
private:
    base::TPollLoop FLoop;
};

} // namespace

std::unique_ptr<TCoreLoop> StartCoreLoop(int& /*argc*/, char** /*argv*/)
{
    auto Loop = std::make_unique<TOwnCoreLoop>();
    base::QuitOnTerminationSignals();
    return Loop;
}
