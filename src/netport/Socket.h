#pragma once
// TSocket: an owned TCP socket, closed when it goes, and the few calls the
// network port makes on it: none waits but Wait, and it within its bound.
// SocketPosix.cpp and SocketWin32.cpp stand behind it.

#include "base/OwnedHandle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace netport {

#ifdef _WIN32
using TNativeSocket = std::uintptr_t; // Windows' SOCKET
inline constexpr TNativeSocket NoSocket = ~TNativeSocket{0};
#else
using TNativeSocket = int;
inline constexpr TNativeSocket NoSocket = -1;
#endif

// How each platform closes a socket, and the event Windows watches it by.
struct TSocketClose {
    using THandle = TNativeSocket;
    static constexpr THandle None = NoSocket;
    static void Close(THandle Socket);
};
struct TEventClose {
    using THandle = std::intptr_t;
    static constexpr THandle None = 0;
    static void Close(THandle Event);
};

class TSocket {
public:
    TSocket() = default;
    explicit TSocket(TNativeSocket S) : FSocket(S) {}
    [[nodiscard]] TNativeSocket Get() const { return FSocket.Get(); }
    [[nodiscard]] bool Valid() const { return FSocket.Valid(); }
    // What an event loop watches for input: the descriptor on Linux; on
    // Windows an event that input or the connection's end sets, set again
    // at each call while input waits.
    [[nodiscard]] std::intptr_t InputHandle() const;

private:
    base::TOwnedHandle<TSocketClose> FSocket;
    // Windows' event behind InputHandle, made at its first call; it goes
    // before the socket it watches.
    mutable base::TOwnedHandle<TEventClose> FEvent;
};

// The count sent, 0 when the socket takes nothing now, -1 once the connection failed.
long SendSome(const TSocket& S, const char* Data, std::size_t Size);
// The count received, 0 with nothing waiting, -1 once the connection closed or failed.
long ReceiveSome(const TSocket& S, char* Buffer, std::size_t Size);
// Waits up to Limit for input (or the connection's end) or, with Write, for
// room; false when the time ran out or the wait itself failed.
bool Wait(const TSocket& S, bool Write, std::chrono::milliseconds Limit);

} // namespace netport
