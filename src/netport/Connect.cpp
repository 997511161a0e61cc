#include "Connect.h"

#include "ConnectTry.h"

namespace netport {

TConnection Connect(const TNetAddress& Address, std::chrono::milliseconds Limit)
{
    TConnection Last;
    if (std::string Why; !SocketsReady(Why)) {
        Last.Error = TConnectError::Other;
        Last.Words = Why;
        return Last;
    }
    const auto By = std::chrono::steady_clock::now() + Limit;
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* Found = nullptr;
    const std::string Port = std::to_string(Address.Port);
    if (const int E = ::getaddrinfo(Address.Host.c_str(), Port.c_str(), &Hints, &Found); E != 0) {
        Last.Error = TConnectError::NotResolved;
        Last.Reached = ResolverWords(E);
        return Last;
    }
    // Each address the name has, until one connects or the time is up.
    for (const addrinfo* A = Found; A != nullptr; A = A->ai_next) {
        Last = TryAddress(*A, By);
        if (Last.Socket.Valid() || Last.Error == TConnectError::Interrupted
            || std::chrono::steady_clock::now() >= By)
            break;
    }
    ::freeaddrinfo(Found);
    if (!Last.Socket.Valid() && Last.Errno != 0)
        Last.Words = SystemWords(Last.Errno);
    return Last;
}

std::vector<std::string> AddressesOf(const TNetAddress& Address)
{
    std::vector<std::string> Found;
    if (std::string Why; !SocketsReady(Why))
        return Found;
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* List = nullptr;
    const std::string Port = std::to_string(Address.Port);
    if (::getaddrinfo(Address.Host.c_str(), Port.c_str(), &Hints, &List) != 0)
        return Found;
    for (const addrinfo* A = List; A != nullptr; A = A->ai_next)
        Found.push_back(AddressTextOf(*A));
    ::freeaddrinfo(List);
    return Found;
}

} // namespace netport
