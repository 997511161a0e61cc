// The socket on Winsock: non-blocking throughout (WSAEventSelect keeps it
// so), the input event made once and reset by each look at it.

#include "Socket.h"

#include <winsock2.h>

#include <algorithm>

namespace netport {

void TSocketClose::Close(THandle Socket) { ::closesocket(Socket); }

void TEventClose::Close(THandle Event) { ::WSACloseEvent(reinterpret_cast<WSAEVENT>(Event)); }

std::intptr_t TSocket::InputHandle() const
{
    if (!FEvent.Valid()) {
        const WSAEVENT E = ::WSACreateEvent();
        if (E == WSA_INVALID_EVENT)
            return 0;
        ::WSAEventSelect(FSocket.Get(), E, FD_READ | FD_CLOSE);
        FEvent.Reset(reinterpret_cast<std::intptr_t>(E));
    }
    // Winsock sets the event once for input it has not been asked for: the
    // look resets it, and input still waiting sets it again.
    WSANETWORKEVENTS Seen{};
    ::WSAEnumNetworkEvents(FSocket.Get(), reinterpret_cast<WSAEVENT>(FEvent.Get()), &Seen);
    u_long Waiting = 0;
    if ((Seen.lNetworkEvents & FD_CLOSE) != 0
        || (::ioctlsocket(FSocket.Get(), FIONREAD, &Waiting) == 0 && Waiting > 0))
        ::WSASetEvent(reinterpret_cast<WSAEVENT>(FEvent.Get()));
    return FEvent.Get();
}

long SendSome(const TSocket& S, const char* Data, std::size_t Size)
{
    const int N = ::send(S.Get(), Data, static_cast<int>(std::min<std::size_t>(Size, 1 << 20)), 0);
    if (N >= 0)
        return N;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long ReceiveSome(const TSocket& S, char* Buffer, std::size_t Size)
{
    const int N = ::recv(S.Get(), Buffer, static_cast<int>(std::min<std::size_t>(Size, 1 << 20)), 0);
    if (N > 0)
        return N;
    if (N == 0)
        return -1;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool Wait(const TSocket& S, bool Write, std::chrono::milliseconds Limit)
{
    WSAPOLLFD P{};
    P.fd = S.Get();
    P.events = static_cast<SHORT>(Write ? POLLWRNORM : POLLRDNORM);
    return ::WSAPoll(&P, 1, static_cast<INT>(std::max<long long>(Limit.count(), 0))) > 0;
}

} // namespace netport
