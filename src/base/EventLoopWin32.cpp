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

} // namespace base
