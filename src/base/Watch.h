#pragma once
// TWatch: the event loop's watch of a wait handle, beside the tick timer.
// While enabled, OnReady runs from the event loop whenever the handle is
// ready (a descriptor with input waiting, on Linux), never inside a running
// handler; it runs again on every round while the handle stays ready. The
// platform's piece stands behind it (WatchPoll.cpp on our own loop,
// window/runtime/WatchQt.cpp on Qt's).

#include <cstdint>
#include <functional>
#include <memory>

namespace base {

// A descriptor on Linux; the handle of an event on Windows.
using TWaitHandle = std::intptr_t;

class TWatch {
public:
    TWatch() = default;
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;
    virtual ~TWatch() = default;
    virtual void SetEnabled(bool Value) = 0;

    // Starts disabled.
    static std::unique_ptr<TWatch> New(TWaitHandle Handle, std::function<void()> OnReady);
};

} // namespace base
