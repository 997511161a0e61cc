#pragma once
// TPollLoop: our own event loop for the programs with no window on Linux (the
// companion): one ppoll over the watched descriptors, woken in time for the
// nearest tick. Holding one makes it the thread's loop, which RunEventLoop
// runs and which serves the tick timers and watches made on that thread. A
// thread without one has no timers to give: a ticker's Start is refused
// there, as it is on a thread without an event dispatcher in Qt.
//
// Rounds: wait for a watched descriptor or the nearest due tick, then run the
// watches whose descriptor is ready (input, hang-up or error, as a read
// notifier sees them; again each round while it stays so) and the timers that
// are due, each once however many of its expirations passed. A source whose
// handler is running is left out of nested rounds.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace base {

class TPollLoop {
public:
    using TClock = std::chrono::steady_clock;

    // A timer (Fd below zero) or a watch, as the loop keeps it.
    struct TSource {
        std::function<void()> Handler;
        int Fd = -1;
        bool Active = false; // a timer armed, a watch enabled
        bool Running = false;
        bool Gone = false; // its owner let go of it
        TClock::duration Interval{};
        TClock::time_point Due{};
    };

    TPollLoop();
    TPollLoop(const TPollLoop&) = delete;
    TPollLoop& operator=(const TPollLoop&) = delete;
    ~TPollLoop();

    // The calling thread's loop, or nullptr.
    static TPollLoop* Current();

    std::shared_ptr<TSource> Add(int Fd, std::function<void()> Handler);

    // What an owner holds of its source: let go of (never run again) when
    // the owner goes, whether or not the loop is still there.
    class THold {
    public:
        explicit THold(std::shared_ptr<TSource> Source) : FSource(std::move(Source)) {}
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;
        ~THold();
        TSource* operator->() const { return FSource.get(); }
        explicit operator bool() const { return FSource != nullptr; }

    private:
        std::shared_ptr<TSource> FSource;
    };
    // A source on the calling thread's loop; an empty hold where it has none.
    static THold Hold(int Fd, std::function<void()> Handler);

    void Run();
    // Ends the running Run once control returns to it; nothing while none runs.
    void Quit();
    // One round; Wait says whether it may wait for the first thing to happen.
    void Round(bool Wait);

private:
    std::vector<std::shared_ptr<TSource>> FSources;
    int FDepth = 0;
    bool FQuit = false;
};

} // namespace base
