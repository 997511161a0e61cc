/*
 * Turns descriptor readiness and timer deadlines into handler calls on one thread. A thread-local
 * pointer names the loop that Hold registers sources with and that the free functions at the end
 * drive. Run repeats Round until Quit has set the flag; a handler may itself call either, so
 * nested calls share the source list, the flag and the depth count. An owner only marks its source
 * as gone, and the start of a later round erases it.
 */
#include "PollLoop.h"

#include "EventLoop.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <poll.h>

namespace base {
namespace {

thread_local TPollLoop* ThreadLoop = nullptr;

// A deadline already past gives zero, since ppoll rejects a negative timeout; 1500 ms gives {1,
// 500000000}.
timespec Span(TPollLoop::TClock::duration D)
{
    const auto Ns
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(D, TPollLoop::TClock::duration{}));
    return {static_cast<time_t>(Ns.count() / 1'000'000'000), static_cast<long>(Ns.count() % 1'000'000'000)};
}

} // namespace

TPollLoop::TPollLoop()
{
    // A second loop on the same thread does not displace the first.
    if (ThreadLoop == nullptr)
        ThreadLoop = this;
}

TPollLoop::~TPollLoop()
{
    if (ThreadLoop == this)
        ThreadLoop = nullptr;
}

TPollLoop* TPollLoop::Current() { return ThreadLoop; }

std::shared_ptr<TPollLoop::TSource> TPollLoop::Add(int Fd, std::function<void()> Handler)
{
    auto Source = std::make_shared<TSource>();
    Source->Fd = Fd;
    Source->Handler = std::move(Handler);
    FSources.push_back(Source);
    return Source;
}

TPollLoop::THold::~THold()
{
    if (FSource) {
        // Not erased here: a round in progress may still have the source in its copy, and checks
        // Gone before firing.
        FSource->Gone = true;
        FSource->Handler = nullptr;
    }
}

TPollLoop::THold TPollLoop::Hold(int Fd, std::function<void()> Handler)
{
    TPollLoop* Loop = Current();
    return THold(Loop != nullptr ? Loop->Add(Fd, std::move(Handler)) : nullptr);
}

void TPollLoop::Run()
{
    ++FDepth;
    while (!FQuit)
        Round(true);
    // The flag stays set until the outermost Run returns, so one Quit ends all the nested ones.
    if (--FDepth == 0)
        FQuit = false;
}

void TPollLoop::Quit()
{
    if (FDepth > 0)
        FQuit = true;
}

void TPollLoop::Round(bool Wait)
{
    std::erase_if(FSources, [](const auto& S) { return S->Gone; });
    // A copy: handlers may add sources or let theirs go while the round runs.
    const std::vector<std::shared_ptr<TSource>> Sources = FSources;

    std::vector<pollfd> Fds;
    std::vector<TSource*> Watched;
    std::optional<TClock::time_point> Nearest;
    for (const auto& S : Sources) {
        if (!S->Active || S->Running)
            continue;
        if (S->Fd >= 0) {
            Fds.push_back({S->Fd, POLLIN, 0});
            Watched.push_back(S.get());
        } else if (!Nearest || S->Due < *Nearest) {
            Nearest = S->Due;
        }
    }
    timespec Timeout{};
    const timespec* Limit = &Timeout;
    if (Wait && Nearest)
        Timeout = Span(*Nearest - TClock::now());
    else if (Wait)
        Limit = nullptr; // nothing due: only a descriptor (a signal's among them) can wake it
    if (::ppoll(Fds.data(), Fds.size(), Limit, nullptr) < 0)
        return; // a signal: its descriptor is seen in the next round

    const auto Fire = [](TSource& S) {
        S.Running = true;
        const std::function<void()> Handler = S.Handler; // it may assign another
        Handler();
        S.Running = false;
    };
    for (std::size_t I = 0; I < Fds.size(); ++I) {
        TSource& S = *Watched[I];
        if ((Fds[I].revents & POLLNVAL) != 0)
            S.Active = false; // closed under the watch: it would be seen "ready" forever
        else if ((Fds[I].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && S.Active && !S.Gone)
            Fire(S);
    }
    for (const auto& S : Sources) {
        if (S->Fd >= 0 || !S->Active || S->Running || S->Gone)
            continue;
        const TClock::time_point Now = TClock::now();
        if (S->Due > Now)
            continue;
        // One tick for every expiration that passed meanwhile.
        S->Due += S->Interval;
        // With an interval of 100 and Due at 1000: at 1030 the next is 1100, which keeps the beat;
        // at 1350 that has passed too, so it becomes 1450.
        if (S->Due <= Now)
            S->Due = Now + S->Interval;
        // Due has already moved on, so a restart made inside the handler is not overwritten.
        Fire(*S);
    }
}

void RunEventLoop()
{
    if (TPollLoop* Loop = TPollLoop::Current())
        Loop->Run();
}

void QuitEventLoop()
{
    if (TPollLoop* Loop = TPollLoop::Current())
        Loop->Quit();
}

void ProcessPendingEvents()
{
    if (TPollLoop* Loop = TPollLoop::Current())
        Loop->Round(false);
}

} // namespace base
