/*
 * Funnels each change of the timer's settings through UpdateTimer, which alone starts and stops
 * the ticker.
 */
#include "TickTimer.h"

#include "ErrorReport.h"
#include "Exceptions.h"

namespace base {

TTimer::TTimer() : FTicker(TTicker::New([this] { Tick(); })) {}

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned Milliseconds)
{
    if (Milliseconds == FInterval)
        return;
    FInterval = Milliseconds;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Handler)
{
    // No check for an unchanged handler: std::function objects cannot be compared with each other.
    FOnTimer = std::move(Handler);
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    // Stopping first means the early return below leaves no old countdown running.
    FTicker->Stop();
    if (!FEnabled || FInterval == 0 || !FOnTimer)
        return;
    if (!FTicker->Start(FInterval))
        throw EOutOfResources("Not enough timers available");
}

void TTimer::Tick()
{
    // A copy, because the handler may assign a new one while it runs.
    const TNotifyEvent Handler = FOnTimer;
    RunHandler(Handler);
}

} // namespace base
