#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace base {
namespace {

// The write end of the self-pipe: all a signal handler may safely touch.
int SignalPipe = -1;

void OnSignal(int /*Signal*/)
{
    const char Byte = 'q';
    (void)!::write(SignalPipe, &Byte, 1);
}

} // namespace

void QuitOnTerminationSignals()
{
    int Fds[2];
    if (SignalPipe >= 0 || ::pipe2(Fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    SignalPipe = Fds[1];
    auto* Notifier = new QSocketNotifier(Fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, [Fd = Fds[0]] {
        char Byte = 0;
        while (::read(Fd, &Byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (const int S : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(S, &Action, nullptr);
}

void ReleaseTerminationSignals()
{
    for (const int S : {SIGTERM, SIGINT, SIGHUP})
        ::signal(S, SIG_DFL);
}

} // namespace base
