// The watch's platform piece where our own loop runs: a descriptor polled by
// the thread's TPollLoop.

#include "PollLoop.h"
#include "Watch.h"

namespace base {
namespace {

class TPollWatch final : public TWatch {
public:
    TPollWatch(TWaitHandle Handle, std::function<void()> OnReady)
        : FSource(TPollLoop::Hold(static_cast<int>(Handle), std::move(OnReady)))
    {
    }

    void SetEnabled(bool Value) override
    {
        if (FSource)
            FSource->Active = Value;
    }

private:
    TPollLoop::THold FSource;
};

} // namespace

std::unique_ptr<TWatch> TWatch::New(TWaitHandle Handle, std::function<void()> OnReady)
{
    return std::make_unique<TPollWatch>(Handle, std::move(OnReady));
}

} // namespace base
