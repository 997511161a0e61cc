// The watch's platform piece on Linux: a socket notifier of the thread's Qt event loop.

#include "base/Watch.h"

#include <QSocketNotifier>

namespace base {
namespace {

class TQtWatch final : public TWatch {
public:
    TQtWatch(TWaitHandle Handle, std::function<void()> OnReady)
        : FNotifier(static_cast<qintptr>(Handle), QSocketNotifier::Read)
    {
        FNotifier.setEnabled(false);
        QObject::connect(&FNotifier, &QSocketNotifier::activated, std::move(OnReady));
    }

    void SetEnabled(bool Value) override { FNotifier.setEnabled(Value); }

private:
    QSocketNotifier FNotifier;
};

} // namespace

std::unique_ptr<TWatch> TWatch::New(TWaitHandle Handle, std::function<void()> OnReady)
{
    return std::make_unique<TQtWatch>(Handle, std::move(OnReady));
}

} // namespace base
