#pragma once
// TTimer: the tick timer that the run and each port object use.
//
// Principles of operation
//  - It ticks while Enabled is true, Interval is above zero and a handler is
//    assigned; ticks are delivered by the event loop of the thread that owns it,
//    never inside a running handler. Expirations missed while the thread was
//    busy give a single tick.
//  - Every assignment that leaves it running restarts the countdown from that
//    moment: a different interval, Enabled from false to true, and any
//    assignment of the handler, even the same one. Assigning the interval or
//    the Enabled value it already has changes nothing (a plain QTimer restarts
//    on setInterval even for the same value, which would starve the echo test).
//  - When the system refuses a timer, the assignment that tried to start it
//    raises EOutOfResources("Not enough timers available"); Enabled then still
//    reads true although no ticks come.
//  - An exception leaving the handler goes to the error report.
// The platform's timer stands behind TTicker: TickerPoll.cpp on our own loop,
// window/runtime/TickerQt.cpp on Qt's, TickerWin32.cpp on Windows.

#include <functional>
#include <memory>

namespace base {

using TNotifyEvent = std::function<void()>;

// The platform's single timer: started for an interval, stopped, and calling
// back on expiry from the event loop. Start is false when the system refused one.
class TTicker {
public:
    TTicker() = default;
    TTicker(const TTicker&) = delete;
    TTicker& operator=(const TTicker&) = delete;
    virtual ~TTicker() = default;
    virtual bool Start(unsigned Milliseconds) = 0;
    virtual void Stop() = 0;

    static std::unique_ptr<TTicker> New(std::function<void()> OnExpiry);
};

class TTimer {
public:
    TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;
    ~TTimer() = default;

    [[nodiscard]] bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    [[nodiscard]] unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned Milliseconds);

    void SetOnTimer(TNotifyEvent Handler);

private:
    void UpdateTimer();
    void Tick();

    std::unique_ptr<TTicker> FTicker;
    bool FEnabled = true;
    unsigned FInterval = 1000;
    TNotifyEvent FOnTimer;
};

} // namespace base
