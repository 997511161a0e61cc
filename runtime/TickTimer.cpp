#include "TickTimer.h"

#include "ErrorReport.h"
#include "Exceptions.h"

#include <limits>

namespace runtime {

TTimer::TTimer()
{
    // Coarse timers may fire 5% late or snap to whole milliseconds; the echo test's
    // 1 ms re-arm wants the tick now, not a scheduler slot later.
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
}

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
    FOnTimer = std::move(Handler);
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    FTimer.stop();
    if (!FEnabled || FInterval == 0 || !FOnTimer)
        return;
    constexpr unsigned Longest = std::numeric_limits<int>::max();
    FTimer.start(static_cast<int>(FInterval < Longest ? FInterval : Longest));
    // A refused timer gets id 0; isActive() cannot tell, as it reads true then.
    if (FTimer.timerId() <= 0)
        throw EOutOfResources("Not enough timers available");
}

void TTimer::Tick()
{
    // A copy, because the handler may assign a new one while it runs.
    const TNotifyEvent Handler = FOnTimer;
    RunHandler(Handler);
}

} // namespace runtime
