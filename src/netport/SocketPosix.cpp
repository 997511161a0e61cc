/*
 * Gives the POSIX calls one convention: a count, 0 for not now, -1 for a connection that is over.
 * Not waiting rests on the descriptor already being non-blocking, as nothing here makes it so.
 */
#include "Socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netport {

void TSocketClose::Close(THandle Socket) { ::close(Socket); }

void TEventClose::Close(THandle /*Event*/) {}

std::intptr_t TSocket::InputHandle() const { return FSocket.Get(); }

long SendSome(const TSocket& S, const char* Data, std::size_t Size)
{
    for (;;) {
        const ssize_t N = ::send(S.Get(), Data, Size, MSG_NOSIGNAL);
        if (N >= 0)
            return static_cast<long>(N);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

long ReceiveSome(const TSocket& S, char* Buffer, std::size_t Size)
{
    for (;;) {
        const ssize_t N = ::recv(S.Get(), Buffer, Size, 0);
        if (N > 0)
            return static_cast<long>(N);
        // The peer's orderly end; a Size of 0 would look the same, so ask for at least one byte.
        if (N == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool Wait(const TSocket& S, bool Write, std::chrono::milliseconds Limit)
{
    pollfd P{S.Get(), static_cast<short>(Write ? POLLOUT : POLLIN), 0};
    // poll takes a negative timeout as endless, so a negative Limit becomes 0.
    const int N = ::poll(&P, 1, static_cast<int>(std::max<long long>(Limit.count(), 0)));
    // A signal's interruption also gives true, so true does not promise input.
    return N > 0 || (N < 0 && errno == EINTR);
}

} // namespace netport
