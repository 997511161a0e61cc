/*
 * Recognises network port names by their scheme, takes them apart into host and port number, and
 * tells whether two of them meet at one server. The scheme alone makes a text count as a network
 * port; NetAddressOf is what checks the rest and explains a refusal in Why. Questions about a path
 * go through NetworkPortAt, which follows a link one step, so a link answers like the address it
 * holds. PortPairOf relies on the scheme to tell a port's own colons from the one between two
 * ports.
 */
#include "NetAddress.h"

#include "Connect.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace netport {
namespace {

constexpr const char* Rfc2217Scheme = "rfc2217://";
constexpr const char* TcpScheme = "tcp://";

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

bool HostCharacter(char C)
{
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 may be.
    return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '-' || C == '.' || C == '_';
}

} // namespace

bool IsNetworkPort(const std::string& Text)
{
    return StartsWith(Text, Rfc2217Scheme) || StartsWith(Text, TcpScheme);
}

std::string NetworkPortAt(const std::string& Path)
{
    if (IsNetworkPort(Path))
        return Path;
    // With an error_code, a path that is missing or no link sets E instead of throwing, and the
    // result is empty.
    std::error_code E;
    const std::string Target = std::filesystem::read_symlink(Path, E).string();
    return !E && IsNetworkPort(Target) ? Target : std::string();
}

bool SameNetworkPort(const std::string& A, const std::string& B)
{
    const std::string PortA = NetworkPortAt(A);
    const std::string PortB = NetworkPortAt(B);
    // Two local ports give false even when they are the same path.
    if (PortA.empty() || PortB.empty())
        return false;
    if (PortA == PortB)
        return true;
    std::string Why;
    const std::optional<TNetAddress> At = NetAddressOf(PortA, Why);
    const std::optional<TNetAddress> Bt = NetAddressOf(PortB, Why);
    if (!At || !Bt || At->Port != Bt->Port)
        return false;
    // One server under two names (localhost and 127.0.0.1), or two schemes: where they lead meets.
    const std::vector<std::string> ToA = AddressesOf(*At);
    const std::vector<std::string> ToB = AddressesOf(*Bt);
    // One address in common is enough; an empty list on either side gives false.
    return std::any_of(ToA.begin(), ToA.end(), [&ToB](const std::string& X) {
        return std::find(ToB.begin(), ToB.end(), X) != ToB.end();
    });
}

bool IsRawTcp(const std::string& Path) { return StartsWith(NetworkPortAt(Path), TcpScheme); }

namespace {

// Where the first port of Text ends: after a network port's :PORT, else at the first colon.
std::size_t FirstPortEnd(const std::string& Text)
{
    if (!IsNetworkPort(Text))
        return Text.find(':');
    const std::size_t Host = Text.find("://") + 3;
    // Where "]:" is not found, npos + 1 wraps to 0, which is why the next test looks for 0 as well
    // as npos.
    const std::size_t Colon
        = Text.compare(Host, 1, "[") == 0 ? Text.find("]:", Host) + 1 : Text.find(':', Host);
    if (Colon == std::string::npos || Colon == 0)
        return std::string::npos;
    const std::size_t End = Text.find_first_not_of("0123456789", Colon + 1);
    return End == Colon + 1 ? std::string::npos : End;
}

} // namespace

std::optional<std::pair<std::string, std::string>> PortPairOf(const std::string& Text)
{
    const std::size_t End = FirstPortEnd(Text);
    if (End == std::string::npos || End == 0 || Text[End] != ':' || End + 1 == Text.size())
        return std::nullopt;
    std::string In = Text.substr(End + 1);
    if (!IsNetworkPort(In) && In.find(':') != std::string::npos)
        return std::nullopt;
    return std::pair{Text.substr(0, End), std::move(In)};
}

std::optional<TNetAddress> NetAddressOf(const std::string& Text, std::string& Why)
{
    TNetAddress A;
    std::string Rest;
    if (StartsWith(Text, Rfc2217Scheme)) {
        Rest = Text.substr(std::char_traits<char>::length(Rfc2217Scheme));
    } else if (StartsWith(Text, TcpScheme)) {
        A.Kind = TNetAddress::TKind::Tcp;
        Rest = Text.substr(std::char_traits<char>::length(TcpScheme));
    } else {
        Why = "a network port begins rfc2217:// or tcp://";
        return std::nullopt;
    }
    std::size_t Colon = std::string::npos;
    if (!Rest.empty() && Rest[0] == '[') {
        const std::size_t Close = Rest.find(']');
        // The size test comes before Rest[Close + 1] is read, so "[::1]" with no port ends here.
        if (Close == std::string::npos || Close + 1 >= Rest.size() || Rest[Close + 1] != ':') {
            Why = "an IPv6 address goes in brackets, its port after them: [::1]:2217";
            return std::nullopt;
        }
        A.Host = Rest.substr(1, Close - 1);
        // Only the characters are checked, not their arrangement. A zone such as %eth0 fails on
        // its percent sign.
        if (A.Host.empty() || !std::all_of(A.Host.begin(), A.Host.end(), [](char C) {
                return std::isxdigit(static_cast<unsigned char>(C)) != 0 || C == ':' || C == '.';
            })) {
            Why = "'" + A.Host + "' is no IPv6 address";
            return std::nullopt;
        }
        Colon = Close + 1;
    } else {
        // The last colon is taken, so an unbracketed "::1:2217" gives the host "::1", which the
        // character check below then refuses.
        Colon = Rest.rfind(':');
        if (Colon == std::string::npos || Colon == 0) {
            Why = "a network port needs HOST:PORT";
            return std::nullopt;
        }
        A.Host = Rest.substr(0, Colon);
        // A name or an IPv4 address: nothing that a resolver would read as more.
        if (!std::all_of(A.Host.begin(), A.Host.end(), HostCharacter)) {
            Why = "'" + A.Host + "' is no host name or address";
            return std::nullopt;
        }
    }
    const std::string Port = Rest.substr(Colon + 1);
    // Five digits at most keep the value to 99999, so stoul below can neither overflow nor meet a
    // non-number. The range test after it turns away 0 and 70000.
    if (Port.empty() || Port.size() > 5 || !std::all_of(Port.begin(), Port.end(), [](char C) {
            return std::isdigit(static_cast<unsigned char>(C)) != 0;
        })) {
        Why = "the port of a network port is a number from 1 to 65535, not '" + Port + "'";
        return std::nullopt;
    }
    A.Port = static_cast<unsigned>(std::stoul(Port));
    if (A.Port < 1 || A.Port > 65535) {
        Why = "the port of a network port is a number from 1 to 65535, not '" + Port + "'";
        return std::nullopt;
    }
    return A;
}

} // namespace netport
