// Ctrl+C, Ctrl+Break and the console closing end the message loop, as the
// termination signals do on Linux; Ctrl+Break counts as Ctrl+C. The console calls the handler on a thread
// of its own: it only notes the event and posts WM_QUIT to the loop's thread.

#include "QuitSignals.h"
#include "SignalCaught.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace base {
namespace {

std::atomic<int> FirstSignal{0};
// The console's event that gave it, for its name.
std::atomic<DWORD> FirstEvent{0};
DWORD LoopThread = 0;

BOOL WINAPI OnConsoleEvent(DWORD Event)
{
    int Signal = 0;
    switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: Signal = SIGINT; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: Signal = SIGTERM; break;
    default: return FALSE;
    }
    int None = 0;
    if (FirstSignal.compare_exchange_strong(None, Signal))
        FirstEvent = Event;
    ::PostThreadMessageW(LoopThread, WM_QUIT, 0, 0);
    return TRUE;
}

} // namespace

void QuitOnTerminationSignals()
{
    LoopThread = ::GetCurrentThreadId();
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ReleaseTerminationSignals() { ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

int QuitSignal() { return FirstSignal.load(); }

// The console's handler notes its event at once: caught is quit.
int SignalCaught() { return FirstSignal.load(); }

void NoteSignalCaught(int /*Signal*/) {}

bool IsStopSignal(int Signal) { return Signal == SIGINT || Signal == SIGTERM; }

// In Windows' words: what the user did, not the signal it stands for.
std::string SignalName(int Signal)
{
    if (Signal == FirstSignal.load()) {
        switch (FirstEvent.load()) {
        case CTRL_C_EVENT: return "Ctrl+C";
        case CTRL_BREAK_EVENT: return "Ctrl+Break";
        case CTRL_CLOSE_EVENT: return "the console closing";
        case CTRL_LOGOFF_EVENT: return "the user logging off";
        case CTRL_SHUTDOWN_EVENT: return "the system shutting down";
        default: break;
        }
    }
    switch (Signal) {
    case SIGINT: return "Ctrl+C";
    case SIGTERM: return "the console closing";
    default: return "signal " + std::to_string(Signal);
    }
}

} // namespace base
