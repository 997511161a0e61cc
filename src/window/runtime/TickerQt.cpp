// The tick timer's platform piece on Linux: a QTimer of the thread's event loop.

#include "base/TickTimer.h"

#include <QTimer>

#include <limits>

namespace base {
namespace {

class TQtTicker final : public TTicker {
public:
    explicit TQtTicker(std::function<void()> OnExpiry)
    {
        // Coarse timers may fire 5% late or snap to whole milliseconds; the echo
        // test's 1 ms re-arm wants the tick now, not a scheduler slot later.
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, std::move(OnExpiry));
    }

    bool Start(unsigned Milliseconds) override
    {
        constexpr unsigned Longest = std::numeric_limits<int>::max();
        FTimer.start(static_cast<int>(Milliseconds < Longest ? Milliseconds : Longest));
        // A refused timer gets id 0; isActive() cannot tell, as it reads true then.
        return FTimer.timerId() > 0;
    }

    void Stop() override { FTimer.stop(); }

private:
    QTimer FTimer;
};

} // namespace

std::unique_ptr<TTicker> TTicker::New(std::function<void()> OnExpiry)
{
    return std::make_unique<TQtTicker>(std::move(OnExpiry));
}

} // namespace base
