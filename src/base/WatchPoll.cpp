// The watch's platform piece where our own loop runs: a descriptor polled by
// the thread's TPollLoop.

#include "PollLoop.h"
#include "Watch.h"

namespace base {
namespace {

class TPollWatch final : public TWatch {
public:
    TPollWatch(TWaitHandle Handle, std::function<void()> OnReady)
    {
        if (TPollLoop* Loop = TPollLoop::Current())
            FSource = Loop->Add(static_cast<int>(Handle), std::move(OnReady));
    }

    ~TPollWatch() override
    {
        if (FSource) {
            FSource->Gone = true;
            FSource->Handler = nullptr;
        }
    }

    TPollWatch(const TPollWatch&) = delete;
    TPollWatch& operator=(const TPollWatch&) = delete;

    void SetEnabled(bool Value) override
    {
        if (FSource)
            FSource->Active = Value;
    }

private:
    std::shared_ptr<TPollLoop::TSource> FSource;
};

} // namespace

std::unique_ptr<TWatch> TWatch::New(TWaitHandle Handle, std::function<void()> OnReady)
{
    return std::make_unique<TPollWatch>(Handle, std::move(OnReady));
}

} // namespace base
