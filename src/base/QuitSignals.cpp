#include "QuitSignals.h"

#include "EventLoop.h"
#include "SignalCaught.h"
#include "Watch.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace base {
namespace {

// The write end of the self-pipe: all a signal handler may safely touch.
int SignalPipe = -1;
// The first signal read from the pipe.
int FirstSignal = 0;
void OnSignal(int Signal)
{
    NoteSignalCaught(Signal);
    const auto Byte = static_cast<unsigned char>(Signal);
    (void)!::write(SignalPipe, &Byte, 1);
}

// The signals whose default action ends the process and that come from
// outside it; SIGPIPE is left out (the companion ignores it) and so are the
// faults a process raises on itself.
std::vector<int> TerminationSignals()
{
    std::vector<int> Signals{SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGXFSZ, SIGSTKFLT};
    for (int S = SIGRTMIN; S <= SIGRTMAX; ++S)
        Signals.push_back(S);
    return Signals;
}

} // namespace

void QuitOnTerminationSignals()
{
    int Fds[2];
    if (SignalPipe >= 0 || ::pipe2(Fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    SignalPipe = Fds[1];
    // Never let go: a signal may come until the process ends, after the
    // application object (and its loop) are gone.
    static TWatch* const Watch = TWatch::New(Fds[0], [Fd = Fds[0]] {
                                     unsigned char Byte = 0;
                                     while (::read(Fd, &Byte, 1) > 0) {
                                         if (FirstSignal == 0)
                                             FirstSignal = Byte;
                                     }
                                     QuitEventLoop();
                                 }).release();
    Watch->SetEnabled(true);
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (const int S : TerminationSignals())
        ::sigaction(S, &Action, nullptr);
}

void ReleaseTerminationSignals()
{
    for (const int S : TerminationSignals())
        ::signal(S, SIG_DFL);
}

int QuitSignal() { return FirstSignal != 0 ? FirstSignal : SignalCaught(); }

bool IsStopSignal(int Signal) { return Signal == SIGINT || Signal == SIGTERM || Signal == SIGHUP; }

std::string SignalName(int Signal)
{
    if (Signal >= SIGRTMIN && Signal <= SIGRTMAX)
        return Signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(Signal - SIGRTMIN);
    if (const char* Abbrev = ::sigabbrev_np(Signal))
        return "SIG" + std::string(Abbrev);
    return "signal " + std::to_string(Signal);
}

} // namespace base
