#pragma once
// The thread's messages, dispatched while a test waits: the ticks, the ports'
// polls and the window's own messages run as they would in the program.

#include <windows.h>

#include <chrono>
#include <functional>

namespace wintest {

// What the program's loop hands its window first (TMainForm::TakeMessage); true when it took it.
using TTake = std::function<bool(MSG&)>;

// Dispatches messages until Done holds or Milliseconds have passed; whether Done held.
inline bool PumpUntil(const std::function<bool()>& Done, int Milliseconds, const TTake& Take = nullptr)
{
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        MSG Message{};
        while (::PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (Take && Take(Message))
                continue;
            ::TranslateMessage(&Message);
            ::DispatchMessageW(&Message);
        }
        if (Done && Done())
            return true;
        if (std::chrono::steady_clock::now() >= Until)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
}

inline void PumpFor(int Milliseconds) { PumpUntil(nullptr, Milliseconds); }

} // namespace wintest
