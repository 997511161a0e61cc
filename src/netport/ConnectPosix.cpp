/*
 * Makes one TCP connection attempt to one resolved address over POSIX sockets, bounded by a
 * deadline and broken off by a caught signal. TryAddress starts a non-blocking connect, polls in
 * slices until it ends, then asks the socket for the outcome; on failure it returns a TConnection
 * with an empty Socket, and Error and Errno saying why. The helpers around it turn addresses,
 * resolver codes and errno values into text or into a TConnectError.
 */
#include "ConnectTry.h"

#include "base/SignalCaught.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace netport {
namespace {

using TClock = std::chrono::steady_clock;

std::string AddressText(const sockaddr* A)
{
    char Host[INET6_ADDRSTRLEN] = {};
    unsigned Port = 0;
    // The family picks the cast: whatever is not AF_INET6 is read as an IPv4 address.
    if (A->sa_family == AF_INET6) {
        const auto* In6 = reinterpret_cast<const sockaddr_in6*>(A);
        ::inet_ntop(AF_INET6, &In6->sin6_addr, Host, sizeof Host);
        Port = ntohs(In6->sin6_port);
        return "[" + std::string(Host) + "]:" + std::to_string(Port);
    }
    const auto* In = reinterpret_cast<const sockaddr_in*>(A);
    ::inet_ntop(AF_INET, &In->sin_addr, Host, sizeof Host);
    Port = ntohs(In->sin_port);
    return std::string(Host) + ":" + std::to_string(Port);
}

TConnectError ErrorOf(int Errno)
{
    switch (Errno) {
    case ECONNREFUSED: return TConnectError::Refused;
    case ETIMEDOUT: return TConnectError::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH: return TConnectError::Unreachable;
    default: return TConnectError::Other;
    }
}

} // namespace

bool SocketsReady(std::string& /*Why*/) { return true; }

std::string AddressTextOf(const addrinfo& Address) { return AddressText(Address.ai_addr); }

TConnection TryAddress(const addrinfo& A, TClock::time_point By)
{
    TConnection C;
    C.Reached = AddressText(A.ai_addr);
    // Both flags go in with the socket call itself, so a fork and exec in another thread finds no
    // moment at which the descriptor could be inherited, and connect cannot block past By.
    C.Socket = TSocket(::socket(A.ai_family, A.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A.ai_protocol));
    if (!C.Socket.Valid()) {
        C.Errno = errno;
        C.Error = TConnectError::Other;
        return C;
    }
    if (::connect(C.Socket.Get(), A.ai_addr, A.ai_addrlen) != 0 && errno != EINPROGRESS) {
        // errno is copied before the socket is let go, as later calls may overwrite it.
        C.Errno = errno;
        C.Error = ErrorOf(errno);
        C.Socket = {};
        return C;
    }
    pollfd P{C.Socket.Get(), POLLOUT, 0};
    for (;;) {
        if (base::SignalCaught() != 0) {
            C.Error = TConnectError::Interrupted;
            C.Errno = EINTR;
            C.Socket = {};
            return C;
        }
        // Rounded up, so that 0.4 ms left still polls for 1 ms. With 250 ms left the slices are
        // 100, 100 and about 50; the last sees Left within WaitSlice, so an empty poll there is
        // the timeout.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(By - TClock::now()).count();
        // Past the deadline poll is not called at all: a negative timeout would make it wait
        // without end.
        const int N
            = Left > 0 ? ::poll(&P, 1, static_cast<int>(std::min<long long>(Left, WaitSlice.count()))) : 0;
        // An interrupted poll goes round again, to the look at SignalCaught and a freshly computed
        // Left.
        if ((N < 0 && errno == EINTR) || (N == 0 && Left > WaitSlice.count()))
            continue;
        if (N <= 0) {
            C.Error = TConnectError::TimedOut;
            C.Errno = ETIMEDOUT;
            C.Socket = {};
            return C;
        }
        break;
    }
    // Writable means only that the connect has ended, well or badly. SO_ERROR tells which, 0 being
    // success.
    int Status = 0;
    socklen_t Size = sizeof Status;
    ::getsockopt(C.Socket.Get(), SOL_SOCKET, SO_ERROR, &Status, &Size);
    if (Status != 0) {
        C.Errno = Status;
        C.Error = ErrorOf(Status);
        C.Socket = {};
        return C;
    }
    // Small writes (a probe, a timed block) go at once, not after Nagle's wait.
    const int One = 1;
    ::setsockopt(C.Socket.Get(), IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    return C;
}

std::string ResolverWords(int Code) { return ::gai_strerror(Code); }

std::string SystemWords(int Code) { return std::strerror(Code); }

} // namespace netport
