// The event loop on Windows: the thread's message loop.

#include "EventLoop.h"

#include <windows.h>

namespace base {

void RunEventLoop()
{
    MSG Message{};
    while (::GetMessageW(&Message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&Message);
        ::DispatchMessageW(&Message);
    }
}

void QuitEventLoop() { ::PostQuitMessage(0); }

void ProcessPendingEvents()
{
    MSG Message{};
    while (::PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        // A quit asked for is the running loop's to see, not ours to take.
        if (Message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(Message.wParam));
            return;
        }
        ::TranslateMessage(&Message);
        ::DispatchMessageW(&Message);
    }
}

} // namespace base
