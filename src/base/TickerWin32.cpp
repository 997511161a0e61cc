// The tick timer's platform piece on Windows: SetTimer on a message-only
// window of the thread, its ticks WM_TIMER messages of the message loop.
// Windows gives one WM_TIMER for any number of expirations missed, and
// ticks an interval shorter than its shortest period at that period.

#include "TickTimer.h"

#include <windows.h>

#include <utility>

namespace base {
namespace {

const wchar_t* const TickerClass = L"PortbenchTicker";

class TWin32Ticker final : public TTicker {
public:
    explicit TWin32Ticker(std::function<void()> OnExpiry) : FOnExpiry(std::move(OnExpiry))
    {
        static const ATOM Class = [] {
            WNDCLASSW C{};
            C.lpfnWndProc = Proc;
            C.hInstance = ::GetModuleHandleW(nullptr);
            C.lpszClassName = TickerClass;
            return ::RegisterClassW(&C);
        }();
        if (Class != 0)
            FWindow = ::CreateWindowExW(0, TickerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
        if (FWindow != nullptr)
            ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    TWin32Ticker(const TWin32Ticker&) = delete;
    TWin32Ticker& operator=(const TWin32Ticker&) = delete;
    ~TWin32Ticker() override
    {
        if (FWindow != nullptr)
            ::DestroyWindow(FWindow);
    }

    bool Start(unsigned Milliseconds) override
    {
        Stop();
        if (FWindow == nullptr)
            return false;
        // A fresh id each start: a WM_TIMER of an earlier start that is still
        // in the queue (KillTimer leaves those) is not taken for one of this.
        FId = FId % 0x7FFFU + 1;
        FRunning = ::SetTimer(FWindow, FId, Milliseconds, nullptr) != 0;
        return FRunning;
    }

    void Stop() override
    {
        if (FRunning)
            ::KillTimer(FWindow, FId);
        FRunning = false;
    }

private:
    static LRESULT CALLBACK Proc(HWND Window, UINT Message, WPARAM W, LPARAM L)
    {
        if (Message == WM_TIMER) {
            auto* Self = reinterpret_cast<TWin32Ticker*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
            if (Self != nullptr && Self->FRunning && W == Self->FId)
                Self->FOnExpiry();
            return 0;
        }
        return ::DefWindowProcW(Window, Message, W, L);
    }

    std::function<void()> FOnExpiry;
    HWND FWindow = nullptr;
    UINT_PTR FId = 0;
    bool FRunning = false;
};

} // namespace

std::unique_ptr<TTicker> TTicker::New(std::function<void()> OnExpiry)
{
    return std::make_unique<TWin32Ticker>(std::move(OnExpiry));
}

} // namespace base
