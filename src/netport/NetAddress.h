#pragma once
// A network port as a user names one: rfc2217://HOST:PORT (a serial port
// behind a telnet server that speaks RFC 2217) or tcp://HOST:PORT (raw bytes,
// the line format left to the server). HOST is a name, an IPv4 address or an
// IPv6 one in brackets; PORT 1 to 65535.

#include <optional>
#include <string>
#include <utility>

namespace netport {

struct TNetAddress {
    enum class TKind { Rfc2217, Tcp };
    TKind Kind = TKind::Rfc2217;
    std::string Host;
    unsigned Port = 0;

    bool operator==(const TNetAddress&) const = default;
};

// Whether Text names a network port at all (its scheme), right or wrong.
bool IsNetworkPort(const std::string& Text);

// The network port a path leads to: the path itself where it is one, or
// what the link at the path holds where that is one (a COM number's route
// linked to a network port); empty where neither.
std::string NetworkPortAt(const std::string& Path);

// Whether Path leads to a raw TCP port (tcp://, or a link to one): its line
// is the server's, out of reach of what the run asks.
bool IsRawTcp(const std::string& Path);

// Whether A and B lead to one network port (as named, after a COM number's link).
bool SameNetworkPort(const std::string& A, const std::string& B);

// OUT:IN, two ports, either of which may be a network port (whose own
// colons do not split it): the two, or none where Text is not two ports.
std::optional<std::pair<std::string, std::string>> PortPairOf(const std::string& Text);

// The address Text names; none, with Why, where it names none.
std::optional<TNetAddress> NetAddressOf(const std::string& Text, std::string& Why);

} // namespace netport
