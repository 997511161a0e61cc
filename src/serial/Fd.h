/*
 * Ties a descriptor to one owner: a move hands it over and leaves -1 behind, and destruction
 * closes only what is still held.
 */
#pragma once
// TFd: an owned file descriptor, closed when it goes.

#include <unistd.h>
#include <utility>

namespace serial {

class TFd {
public:
    TFd() = default;
    // Takes ownership, so the caller must not close Fd too; -1 is accepted and is not Valid.
    explicit TFd(int Fd) : FFd(Fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TFd& operator=(TFd&& Other) noexcept
    {
        // Without this test a self-move would close the descriptor and lose it.
        if (this != &Other) {
            Reset();
            FFd = std::exchange(Other.FFd, -1);
        }
        return *this;
    }
    ~TFd() { Reset(); }
    [[nodiscard]] int Get() const { return FFd; }
    [[nodiscard]] bool Valid() const { return FFd >= 0; }

private:
    void Reset()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    int FFd = -1;
};

} // namespace serial
