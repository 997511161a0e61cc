/*
 * Resolves a host and tries its addresses in the resolver's order, all against one shared
 * deadline. Each try replaces the result of the one before, so a failure describes the last
 * address tried.
 */
#include "Connect.h"

#include "ConnectTry.h"

namespace netport {
namespace {

// Address's host resolved for a stream connection: the resolver's code, 0 with Found set.
int Resolve(const TNetAddress& Address, addrinfo*& Found)
{
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service name is looked up.
    Hints.ai_flags = AI_NUMERICSERV;
    Found = nullptr;
    return ::getaddrinfo(Address.Host.c_str(), std::to_string(Address.Port).c_str(), &Hints, &Found);
}

} // namespace

TConnection Connect(const TNetAddress& Address, std::chrono::milliseconds Limit)
{
    TConnection Last;
    if (std::string Why; !SocketsReady(Why)) {
        Last.Error = TConnectError::Other;
        Last.Words = Why;
        return Last;
    }
    // Set before the name is resolved, so a slow lookup leaves less time for the addresses.
    const auto By = std::chrono::steady_clock::now() + Limit;
    addrinfo* Found = nullptr;
    if (const int E = Resolve(Address, Found); E != 0) {
        Last.Error = TConnectError::NotResolved;
        Last.Reached = ResolverWords(E);
        return Last;
    }
    // Each address the name has, until one connects or the time is up.
    for (const addrinfo* A = Found; A != nullptr; A = A->ai_next) {
        Last = TryAddress(*A, By);
        // Checked after the try, so the first address gets one even when the time is already up.
        if (Last.Socket.Valid() || Last.Error == TConnectError::Interrupted
            || std::chrono::steady_clock::now() >= By)
            break;
    }
    ::freeaddrinfo(Found);
    // Works from the saved Errno, which freeaddrinfo cannot disturb.
    if (!Last.Socket.Valid() && Last.Errno != 0)
        Last.Words = SystemWords(Last.Errno);
    return Last;
}

std::vector<std::string> AddressesOf(const TNetAddress& Address)
{
    std::vector<std::string> Found;
    if (std::string Why; !SocketsReady(Why))
        return Found;
    addrinfo* List = nullptr;
    if (Resolve(Address, List) != 0)
        return Found;
    for (const addrinfo* A = List; A != nullptr; A = A->ai_next)
        Found.push_back(AddressTextOf(*A));
    ::freeaddrinfo(List);
    return Found;
}

} // namespace netport
