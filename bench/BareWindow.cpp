// The floor for the event loop's own cost: a bare Qt window that only shows
// itself and runs one timer, at the rate given, under the same X server as
// the program. scripts/bench sets the rate to the program's own wake-ups.
// Usage: bench_bare_window WAKEUPS_PER_SECOND

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication Application(argc, argv);
    const double Rate = argc > 1 ? std::strtod(argv[1], nullptr) : 0;
    if (!(Rate > 0) || Rate > 10000)
        return 64;
    QWidget Window;
    Window.resize(385, 308);
    Window.show();
    QTimer Timer;
    Timer.setTimerType(Qt::PreciseTimer);
    int Ticks = 0;
    QObject::connect(&Timer, &QTimer::timeout, [&Ticks] { ++Ticks; });
    Timer.start(static_cast<int>(1000.0 / Rate + 0.5));
    return QApplication::exec();
}
