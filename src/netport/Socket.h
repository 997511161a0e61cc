#pragma once
// TSocket: an owned TCP socket, closed when it goes, and the few calls the
// network port makes on it: none waits but Wait, and it within its bound.
// SocketPosix.cpp and SocketWin32.cpp stand behind it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace netport {

#ifdef _WIN32
using TNativeSocket = std::uintptr_t; // Windows' SOCKET
inline constexpr TNativeSocket NoSocket = ~TNativeSocket{0};
#else
using TNativeSocket = int;
inline constexpr TNativeSocket NoSocket = -1;
#endif

class TSocket {
public:
    TSocket() = default;
    explicit TSocket(TNativeSocket S) : FSocket(S) {}
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    TSocket(TSocket&& Other) noexcept
        : FSocket(std::exchange(Other.FSocket, NoSocket)), FEvent(std::exchange(Other.FEvent, 0))
    {
    }
    TSocket& operator=(TSocket&& Other) noexcept
    {
        if (this != &Other) {
            Close();
            FSocket = std::exchange(Other.FSocket, NoSocket);
            FEvent = std::exchange(Other.FEvent, 0);
        }
        return *this;
    }
    ~TSocket() { Close(); }
    [[nodiscard]] TNativeSocket Get() const { return FSocket; }
    [[nodiscard]] bool Valid() const { return FSocket != NoSocket; }
    // What an event loop watches for input: the descriptor on Linux; on
    // Windows an event that input or the connection's end sets, set again
    // at each call while input waits.
    [[nodiscard]] std::intptr_t InputHandle() const;

private:
    void Close();
    TNativeSocket FSocket = NoSocket;
    // Windows' event behind InputHandle, made at its first call.
    mutable std::intptr_t FEvent = 0;
};

// The count sent, 0 when the socket takes nothing now, -1 once the connection failed.
long SendSome(const TSocket& S, const char* Data, std::size_t Size);
// The count received, 0 with nothing waiting, -1 once the connection closed or failed.
long ReceiveSome(const TSocket& S, char* Buffer, std::size_t Size);
// Waits up to Limit for input (or the connection's end) or, with Write, for
// room; false when the time ran out or the wait itself failed.
bool Wait(const TSocket& S, bool Write, std::chrono::milliseconds Limit);

} // namespace netport
