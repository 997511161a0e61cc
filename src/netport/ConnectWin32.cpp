// The connection on Winsock: Winsock started once for the process, each
// address tried non-blocking, the wait for it bounded.

#include "ConnectTry.h"

#include "base/SignalCaught.h"

#include <windows.h>

namespace netport {
namespace {

using TClock = std::chrono::steady_clock;

// Gives the system's text for Code, stripped of its closing line break and full stop so that it
// can stand inside a longer message. Where the system has no text N is 0, and code 12345 comes out
// as "error 12345".
std::string Message(int Code)
{
    char Text[256] = {};
    const DWORD N = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     static_cast<DWORD>(Code), 0, Text, sizeof Text, nullptr);
    std::string Words(Text, N);
    while (!Words.empty() && (Words.back() == '\n' || Words.back() == '\r' || Words.back() == '.'))
        Words.pop_back();
    return Words.empty() ? "error " + std::to_string(Code) : Words;
}

std::string AddressText(const sockaddr* A, int Length)
{
    char Host[NI_MAXHOST] = {};
    char Port[NI_MAXSERV] = {};
    // The numeric flags keep getnameinfo from looking up names, so a report costs no query to a
    // name server.
    if (::getnameinfo(A, Length, Host, sizeof Host, Port, sizeof Port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return A->sa_family == AF_INET6 ? "[" + std::string(Host) + "]:" + Port : std::string(Host) + ":" + Port;
}

TConnectError ErrorOf(int Code)
{
    switch (Code) {
    case WSAECONNREFUSED: return TConnectError::Refused;
    case WSAETIMEDOUT: return TConnectError::TimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return TConnectError::Unreachable;
    default: return TConnectError::Other;
    }
}

} // namespace

bool SocketsReady(std::string& Why)
{
    // A function-local static: WSAStartup runs at the first call only, even with several threads,
    // and its result is kept, so a failed start is not tried again. Winsock refuses socket calls
    // until it has succeeded, so this must come before TryAddress.
    static const bool Started = [] {
        WSADATA Data{};
        return ::WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    }();
    // Why is written only on failure.
    if (!Started)
        Why = "Winsock did not start";
    return Started;
}

TConnection TryAddress(const addrinfo& A, TClock::time_point By)
{
    TConnection C;
    C.Reached = AddressText(A.ai_addr, static_cast<int>(A.ai_addrlen));
    C.Socket = TSocket(::socket(A.ai_family, A.ai_socktype, A.ai_protocol));
    if (!C.Socket.Valid()) {
        C.Errno = ::WSAGetLastError();
        C.Error = TConnectError::Other;
        return C;
    }
    // Set before connect, which would otherwise block for as long as the system likes, past By.
    u_long NonBlocking = 1;
    ::ioctlsocket(C.Socket.Get(), FIONBIO, &NonBlocking);
    // Moves C out to the caller, so nothing may use C afterwards; each use returns the result at
    // once. The codes are passed as arguments and so are read before the socket is let go, which
    // could change Winsock's last error.
    const auto Fail = [&C](int Code, TConnectError Error) {
        C.Errno = Code;
        C.Error = Error;
        C.Socket = {};
        return std::move(C);
    };
    // WSAEWOULDBLOCK is the usual answer here: the connect is under way.
    if (::connect(C.Socket.Get(), A.ai_addr, static_cast<int>(A.ai_addrlen)) != 0
        && ::WSAGetLastError() != WSAEWOULDBLOCK)
        return Fail(::WSAGetLastError(), ErrorOf(::WSAGetLastError()));
    // Connected, or refused: Winsock says which through the write and except sets.
    fd_set Writable;
    fd_set Failed;
    for (;;) {
        if (base::SignalCaught() != 0)
            return Fail(WSAEINTR, TConnectError::Interrupted);
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(By - TClock::now()).count();
        // Kept within 0 and WaitSlice: 250 ms left gives 100, and 5 ms past the deadline gives 0,
        // a single look without waiting. At most 100 ms also keeps the microseconds below the full
        // second that belongs in the other field of timeval.
        const long long Slice = std::min<long long>(std::max<long long>(Left, 0), WaitSlice.count());
        // select overwrites both sets with the sockets that are ready, so they are filled afresh
        // in each round.
        FD_ZERO(&Writable);
        FD_ZERO(&Failed);
        FD_SET(C.Socket.Get(), &Writable);
        FD_SET(C.Socket.Get(), &Failed);
        timeval Wait{0, static_cast<long>(Slice * 1000)};
        const int N = ::select(0, nullptr, &Writable, &Failed, &Wait);
        if (N > 0)
            break;
        // With Left within one slice, the wait just made covered all the time there was.
        if (N < 0 || Left <= WaitSlice.count())
            return Fail(WSAETIMEDOUT, TConnectError::TimedOut);
    }
    int Status = 0;
    int Size = sizeof Status;
    ::getsockopt(C.Socket.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Status), &Size);
    // A socket in the except set counts as failed even where SO_ERROR gives 0; WSAECONNREFUSED is
    // then reported in its place.
    if (Status != 0 || FD_ISSET(C.Socket.Get(), &Failed))
        return Fail(Status != 0 ? Status : WSAECONNREFUSED, ErrorOf(Status != 0 ? Status : WSAECONNREFUSED));
    // Small writes (a probe, a timed block) go at once, not after Nagle's wait.
    const BOOL One = TRUE;
    ::setsockopt(C.Socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&One), sizeof One);
    return C;
}

std::string AddressTextOf(const addrinfo& Address)
{
    return AddressText(Address.ai_addr, static_cast<int>(Address.ai_addrlen));
}

// On Windows the resolver's codes are Winsock error codes, so one message lookup serves both
// functions.
std::string ResolverWords(int Code) { return Message(Code); }

std::string SystemWords(int Code) { return Message(Code); }

} // namespace netport
