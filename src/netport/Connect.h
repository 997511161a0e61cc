#pragma once
// A TCP connection to a network port's server, made within a bound: its
// descriptor (non-blocking, no delay), or why none, as a cause a report can
// name: the host's name not resolved, the connection refused, no answer in
// time, the network or host unreachable.

#include "NetAddress.h"
#include "Socket.h"

#include <chrono>
#include <string>
#include <vector>

namespace netport {

// Interrupted: a signal came (base/SignalCaught.h) while the connection was waited for.
enum class TConnectError { None, NotResolved, Refused, TimedOut, Unreachable, Interrupted, Other };

struct TConnection {
    TSocket Socket;
    TConnectError Error = TConnectError::None;
    int Errno = 0;
    // What was reached ("127.0.0.1:2217"), or the resolver's words when the name was not resolved.
    std::string Reached;
    // The system's words for Errno, where the connection failed.
    std::string Words;
};

TConnection Connect(const TNetAddress& Address, std::chrono::milliseconds Limit);

// The addresses Address resolves to, as Reached names them; none where it does not resolve.
std::vector<std::string> AddressesOf(const TNetAddress& Address);

} // namespace netport
