#include "NetworkDevice.h"

#include "Connect.h"
#include "NetAddress.h"
#include "serial/LineFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace netport {
namespace {

using TClock = std::chrono::steady_clock;
using serial::TOpenError;

serial::TOpenResult ConnectFailure(const TConnection& C, std::chrono::milliseconds Limit)
{
    serial::TOpenResult Why;
    switch (C.Error) {
    case TConnectError::NotResolved:
        Why.Error = TOpenError::NotResolved;
        Why.Detail = C.Reached;
        return Why;
    case TConnectError::Refused: Why.Error = TOpenError::ConnectRefused; break;
    case TConnectError::TimedOut:
        Why.Error = TOpenError::ConnectTimedOut;
        Why.Detail = "within " + std::to_string(Limit.count()) + " ms";
        break;
    default:
        Why.Error = TOpenError::Unreachable;
        Why.Detail = C.Words;
        break;
    }
    Why.Errno = C.Errno;
    Why.Reached = C.Reached;
    return Why;
}

TOpenError SetupError(TTelnetLink::TFailure::TKind Kind)
{
    using K = TTelnetLink::TFailure::TKind;
    switch (Kind) {
    case K::Closed: return TOpenError::ConnectionClosed;
    case K::Silent: return TOpenError::ServerSilent;
    default: return TOpenError::ServerRefused;
    }
}

} // namespace

TNetworkDevice::TNetworkDevice(TTelnetLink Link, std::chrono::milliseconds Limit)
    : FLink(std::move(Link)), FLimit(Limit)
{
}

std::unique_ptr<TNetworkDevice> TNetworkDevice::Open(const std::string& Path, serial::TOpenResult& Why,
                                                     std::chrono::milliseconds Limit)
{
    Why = {};
    std::string NotOne;
    const std::optional<TNetAddress> Address = NetAddressOf(NetworkPortAt(Path), NotOne);
    if (!Address) {
        Why.Error = TOpenError::NotAddress;
        Why.Detail = NotOne;
        return nullptr;
    }
    TConnection C = Connect(*Address, Limit);
    if (!C.Socket.Valid()) {
        Why = ConnectFailure(C, Limit);
        return nullptr;
    }
    std::unique_ptr<TNetworkDevice> Device(new TNetworkDevice(
        TTelnetLink(std::move(C.Socket), Address->Kind == TNetAddress::TKind::Rfc2217), Limit));
    TTelnetLink::TFailure F = Device->FLink.Agree(Limit);
    if (F.Kind == TTelnetLink::TFailure::TKind::None)
        F = Device->FLink.Purge(Limit);
    Why.Reached = C.Reached;
    if (F.Kind != TTelnetLink::TFailure::TKind::None) {
        Why.Error = SetupError(F.Kind);
        Why.Detail = F.Words;
        return nullptr;
    }
    return Device;
}

bool TNetworkDevice::SetCommState(const serial::TLineSettings& Settings)
{
    serial::TLineSettings Held;
    FLastLine = FLink.SetLine(Settings, FLimit, Held);
    using K = TTelnetLink::TFailure::TKind;
    if (FLastLine.Kind == K::None || FLastLine.Kind == K::NotTaken)
        FHeld = Held;
    return FLastLine.Kind == K::None;
}

std::string TNetworkDevice::TakeLine(const serial::TLineSettings& Settings)
{
    if (SetCommState(Settings))
        return {};
    // "did not take 115200,7E1: it holds 9600 baud" is said by the caller; the rest is ours.
    if (FLastLine.Kind == TTelnetLink::TFailure::TKind::NotTaken)
        return serial::LineNotTaken(Settings, FHeld);
    return "it " + FLastLine.Words;
}

bool TNetworkDevice::WaitWritable(TClock::time_point Until) const
{
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now());
    return Left.count() > 0 && Wait(FLink.Socket(), true, Left);
}

std::uint32_t TNetworkDevice::Write(const std::string& Data)
{
    // The wire time of the data at the far line's rate, 10 bits a character, and a second.
    const auto Bound = std::chrono::milliseconds(
        1000 + static_cast<long long>(Data.size()) * 10000 / std::max(FHeld.BaudRate, 1));
    const auto Until = TClock::now() + Bound;
    std::size_t Done = 0;
    while (Done < Data.size() && !FLink.Gone()) {
        const long N
            = FLink.WriteSome(reinterpret_cast<const std::uint8_t*>(Data.data()) + Done, Data.size() - Done);
        if (N < 0)
            break;
        Done += static_cast<std::size_t>(N);
        if (N == 0 && !WaitWritable(Until))
            break;
    }
    WaitUntilSent(
        std::chrono::ceil<std::chrono::milliseconds>(std::max(Until - TClock::now(), TClock::duration{})));
    return static_cast<std::uint32_t>(Done);
}

bool TNetworkDevice::WaitUntilSent(std::chrono::milliseconds Limit)
{
    const auto Until = TClock::now() + Limit;
    while (FLink.Flush() && FLink.OutputQueued() > 0)
        if (!WaitWritable(Until))
            return false;
    return FLink.OutputQueued() == 0;
}

} // namespace netport
