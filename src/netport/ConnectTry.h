#pragma once
// What each platform's sockets give Connect (ConnectPosix.cpp,
// ConnectWin32.cpp): the addresses a name resolves to are tried in turn by
// Connect.cpp, one rule for both.

#include "Connect.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <chrono>
#include <string>

namespace netport {

inline constexpr std::chrono::milliseconds WaitSlice{100};

// The sockets can be used (Winsock started); else why not.
bool SocketsReady(std::string& Why);

// One address tried, non-blocking: connected (no delay set), or why not,
// by By at the latest; waited for in slices of at most WaitSlice, each
// followed by a look for a signal, which ends the wait as Interrupted.
TConnection TryAddress(const addrinfo& Address, std::chrono::steady_clock::time_point By);

// An address as a report names it ("127.0.0.1:2217", "[::1]:2217").
std::string AddressTextOf(const addrinfo& Address);

// The resolver's words for its Code, and the system's for an error's.
std::string ResolverWords(int Code);
std::string SystemWords(int Code);

} // namespace netport
