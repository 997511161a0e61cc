#pragma once
// TOwnedHandle: a handle of the system's (a descriptor, a socket, an event)
// that is closed when it goes, and moves but is never copied. TClose names
// the handle's type, the value that stands for none, and how one is closed.

#include <utility>

namespace base {

template <typename TClose>
class TOwnedHandle {
public:
    using THandle = typename TClose::THandle;

    TOwnedHandle() = default;
    explicit TOwnedHandle(THandle Handle) : FHandle(Handle) {}
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;
    TOwnedHandle(TOwnedHandle&& Other) noexcept : FHandle(std::exchange(Other.FHandle, TClose::None)) {}
    TOwnedHandle& operator=(TOwnedHandle&& Other) noexcept
    {
        if (this != &Other)
            Reset(std::exchange(Other.FHandle, TClose::None));
        return *this;
    }
    ~TOwnedHandle() { Reset(); }

    [[nodiscard]] THandle Get() const { return FHandle; }
    [[nodiscard]] bool Valid() const { return FHandle != TClose::None; }
    // The handle held closed, and Handle held instead.
    void Reset(THandle Handle = TClose::None)
    {
        if (Valid())
            TClose::Close(FHandle);
        FHandle = Handle;
    }

private:
    THandle FHandle = TClose::None;
};

} // namespace base
