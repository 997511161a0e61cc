// The tick timer's platform piece where our own loop runs: a timer of the
// thread's TPollLoop, to the nanosecond.

#include "PollLoop.h"
#include "TickTimer.h"

namespace base {
namespace {

class TPollTicker final : public TTicker {
public:
    explicit TPollTicker(std::function<void()> OnExpiry) : FSource(TPollLoop::Hold(-1, std::move(OnExpiry)))
    {
    }

    bool Start(unsigned Milliseconds) override
    {
        if (!FSource)
            return false;
        FSource->Interval = std::chrono::milliseconds(Milliseconds);
        FSource->Due = TPollLoop::TClock::now() + FSource->Interval;
        FSource->Active = true;
        return true;
    }

    void Stop() override
    {
        if (FSource)
            FSource->Active = false;
    }

private:
    TPollLoop::THold FSource;
};

} // namespace

std::unique_ptr<TTicker> TTicker::New(std::function<void()> OnExpiry)
{
    return std::make_unique<TPollTicker>(std::move(OnExpiry));
}

} // namespace base
