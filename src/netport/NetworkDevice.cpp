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
    case TConnectError::Interrupted:
        Why.Error = TOpenError::Interrupted;
        Why.Detail = "was left waiting by a signal while it connected";
        break;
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
    case K::Interrupted: return TOpenError::Interrupted;
    default: return TOpenError::ServerRefused;
    }
}

} // namespace

TNetworkDevice::TNetworkDevice(TTelnetLink Link, std::chrono::milliseconds Limit)
    : FLink(std::move(Link)), FLimit(Limit)
{
}

std::unique_ptr<TNetworkDevice> TNetworkDevice::Open(const std::string& Url, serial::TOpenResult& Why,
                                                     std::chrono::milliseconds Limit)
{
    Why = {};
    std::string NotOne;
    const std::optional<TNetAddress> Address = NetAddressOf(Url, NotOne);
    if (!Address) {
        Why.Error = TOpenError::NotAddress;
        Why.Detail = NotOne;
        return nullptr;
    }
    const auto Began = TClock::now();
    TConnection C = Connect(*Address, Limit);
    const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Began);
    if (!C.Socket.Valid()) {
        Why = ConnectFailure(C, Limit);
        return nullptr;
    }
    std::unique_ptr<TNetworkDevice> Device(new TNetworkDevice(
        TTelnetLink(std::move(C.Socket), Address->Kind == TNetAddress::TKind::Rfc2217), Limit));
    TTelnetLink::TFailure F = Device->FLink.Agree(Limit);
    // The line as the server holds it, before anything is asked of it: the first
    // figure a run takes from the device is one the server gave.
    if (F.Kind == TTelnetLink::TFailure::TKind::None)
        F = Device->FLink.AskLine(Limit, Device->FHeld);
    if (F.Kind == TTelnetLink::TFailure::TKind::None)
        F = Device->FLink.Purge(Limit);
    // A refusal comes about one round trip after the connection: the
    // connect's own time, twice, and never less than a tenth of a second.
    if (F.Kind == TTelnetLink::TFailure::TKind::None)
        F = Device->FLink.HearOut(std::min(Limit, std::max(std::chrono::milliseconds(100), 2 * Took)));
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

namespace {

// How long a look at the inputs after a change waits for the server's
// notice: servers look at their port's lines about once a second.
constexpr std::chrono::milliseconds NoticeWait{1500};

} // namespace

bool TNetworkDevice::KnowOutputs() const
{
    if (FHasLines)
        return *FHasLines;
    using K = TTelnetLink::TFailure::TKind;
    const auto Short = std::min(FLimit, std::chrono::milliseconds(1000));
    std::uint32_t Rts = 0;
    std::uint32_t Dtr = 0;
    if (FLink.Control(comport::control::RequestRts, Short, Rts).Kind == K::None
        && FLink.Control(comport::control::RequestDtr, Short, Dtr).Kind == K::None) {
        FRts = Rts == comport::control::RtsOn;
        FDtr = Dtr == comport::control::DtrOn;
    } else {
        // A server that will not say (pyserial's does not) is taken to hold both on, as a port's open raises
        // them.
        FRts = FDtr = true;
    }
    // Some servers tell the inputs at once, others only when asked to watch them.
    FLink.WatchModemState(Short);
    FLink.WaitModemNotice({}, TClock::now() + NoticeWait);
    FHasLines = FLink.ModemState().has_value();
    return *FHasLines;
}

bool TNetworkDevice::SetOutput(std::uint8_t Value, bool& Held)
{
    std::uint32_t Answer = 0;
    if (FLink.Control(Value, FLimit, Answer).Kind != TTelnetLink::TFailure::TKind::None)
        return false;
    Held = Answer == comport::control::RtsOn || Answer == comport::control::DtrOn;
    return Answer == Value;
}

bool TNetworkDevice::GetModemLines(serial::TModemLines& Lines) const
{
    if (!KnowOutputs())
        return false;
    // The state after the last change, once the server has told it; the first look waits for any notice.
    if (!FLink.ModemState() || FLink.ModemStateAt() <= FChangedAt)
        FLink.WaitModemNotice(FChangedAt, TClock::now() + NoticeWait);
    if (!FLink.ModemState())
        return false;
    const comport::TModemState& M = *FLink.ModemState();
    Lines = {};
    Lines.Rts = FRts;
    Lines.Dtr = FDtr;
    Lines.Cts = M.Cts;
    Lines.Dsr = M.Dsr;
    Lines.Dcd = M.Dcd;
    Lines.Ri = M.Ri;
    return true;
}

bool TNetworkDevice::SetModemLines(const serial::TModemLines& Lines)
{
    // No server has the UART's own loopback to give.
    if (Lines.Loop || !KnowOutputs())
        return false;
    const auto Set = [this](bool Want, bool& Held, std::uint8_t On, std::uint8_t Off) {
        if (Want == Held)
            return true;
        FChangedAt = TClock::now();
        if (SetOutput(Want ? On : Off, Held))
            return true;
        // A server that answers no SET-CONTROL has no lines to give: not asked again.
        FHasLines = false;
        return false;
    };
    return Set(Lines.Rts, FRts, comport::control::RtsOn, comport::control::RtsOff)
        && Set(Lines.Dtr, FDtr, comport::control::DtrOn, comport::control::DtrOff);
}

bool TNetworkDevice::SetBreak(bool On)
{
    std::uint32_t Answer = 0;
    const std::uint8_t Value = On ? comport::control::BreakOn : comport::control::BreakOff;
    return KnowOutputs() && FLink.Control(Value, FLimit, Answer).Kind == TTelnetLink::TFailure::TKind::None
        && Answer == Value;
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
