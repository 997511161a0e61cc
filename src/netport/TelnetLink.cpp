#include "TelnetLink.h"

#include "base/SignalCaught.h"
#include "serial/LineFormat.h"

#include <algorithm>
#include <vector>

namespace netport {
namespace {

using TClock = std::chrono::steady_clock;
using comport::TCommand;

std::string MsText(std::chrono::milliseconds Limit) { return std::to_string(Limit.count()) + " ms"; }

// The most data kept while the link waits for the server (the set-up, a look
// at the lines): the rest of a flood is dropped, as the purge would drop it.
constexpr std::size_t PendingCap = 64U * 1024;
// The most a look without waiting reads: a server that never pauses must not hold it.
constexpr int PollReads = 16;
// The longest wait for the server before a look for a signal.
constexpr std::chrono::milliseconds WaitSlice{100};

} // namespace

TTelnetLink::TTelnetLink(TSocket Socket, bool Telnet)
    : FSocket(std::move(Socket)), FTelnet(Telnet),
      FOptions({telnet::Binary, telnet::SuppressGoAhead, telnet::ComPortOption},
               {telnet::Binary, telnet::SuppressGoAhead})
{
}

void TTelnetLink::Send(const std::string& Bytes)
{
    FOut += Bytes;
    Flush();
}

bool TTelnetLink::Flush()
{
    while (!FOut.empty() && !FGone) {
        const long N = SendSome(FSocket, FOut.data(), FOut.size());
        if (N > 0) {
            FOut.erase(0, static_cast<std::size_t>(N));
            continue;
        }
        if (N == 0)
            return true;
        FGone = true;
    }
    return !FGone;
}

void TTelnetLink::Take(const std::uint8_t* Bytes, std::size_t Size, std::string& Data)
{
    if (!FTelnet) {
        Data.append(reinterpret_cast<const char*>(Bytes), Size);
        return;
    }
    std::vector<telnet::TEvent> Events;
    FReader.Feed(Bytes, Size, Data, Events);
    std::string Answers;
    for (const telnet::TEvent& E : Events) {
        if (E.Kind == telnet::TEvent::TKind::Negotiation) {
            Answers += FOptions.Take(E.Verb, E.Option);
        } else if (E.Kind == telnet::TEvent::TKind::Subnegotiation && E.Option == telnet::ComPortOption
                   && !E.Truncated) {
            const std::optional<comport::TReply> R = comport::ReplyOf(E.Data);
            if (!R)
                continue;
            if (R->Command == TCommand::NotifyModemState) {
                FModem = comport::ModemStateOf(R->Value);
                FModemAt = TClock::now();
            } else
                FReplies[R->Command] = R->Value;
        }
    }
    if (!Answers.empty())
        Send(Answers);
}

bool TTelnetLink::Pump(TClock::time_point Until)
{
    // A wait of the set-up's length is a signal's wait too: it is looked for between slices.
    if (base::SignalCaught() != 0) {
        FInterrupted = true;
        return false;
    }
    Wait(FSocket, false,
         std::min(WaitSlice, std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now())));
    char Buffer[4096];
    const long N = ReceiveSome(FSocket, Buffer, sizeof Buffer);
    if (N < 0) {
        FGone = true;
        return false;
    }
    if (N > 0)
        TakePending(Buffer, static_cast<std::size_t>(N));
    return true;
}

void TTelnetLink::TakePending(const char* Bytes, std::size_t Size)
{
    Take(reinterpret_cast<const std::uint8_t*>(Bytes), Size, FPendingData);
    if (FPendingData.size() > PendingCap) {
        FDropped += FPendingData.size() - PendingCap;
        FPendingData.resize(PendingCap);
    }
}

TTelnetLink::TFailure TTelnetLink::Closed(const char* While) const
{
    if (FInterrupted)
        return {TFailure::TKind::Interrupted, std::string("was left waiting by a signal ") + While};
    // A server that turns a client away may say why first ("Port already in use"): its words, printable, kept
    // short.
    std::string Said;
    for (const char C : FPendingData)
        if (C >= ' ' && C <= '~' && Said.size() < 80)
            Said += C;
    while (!Said.empty() && Said.back() == ' ')
        Said.pop_back();
    return {TFailure::TKind::Closed, std::string("closed the connection ") + While
                                         + (Said.empty() ? "" : ", saying \"" + Said + "\"")};
}

TTelnetLink::TFailure TTelnetLink::Agree(std::chrono::milliseconds Limit)
{
    if (!FTelnet)
        return {};
    const auto By = TClock::now() + Limit;
    Send(FOptions.Start());
    while (FOptions.Pending() && TClock::now() < By)
        if (!Pump(By))
            return Closed("while the options were agreed");
    if (FOptions.Pending())
        return {TFailure::TKind::Silent, "did not answer the telnet options within " + MsText(Limit)};
    if (!FOptions.Ours(telnet::ComPortOption))
        return {TFailure::TKind::Refused,
                "refused COM-PORT-OPTION (RFC 2217): it is no serial port server, or "
                "not one for this port; tcp:// takes its bytes as they are"};
    return {};
}

TTelnetLink::TFailure TTelnetLink::Ask(const std::vector<std::pair<TCommand, std::string>>& Asks,
                                       std::chrono::milliseconds Limit, const char* While)
{
    const auto By = TClock::now() + Limit;
    for (const auto& [Command, Payload] : Asks) {
        FReplies.erase(Command);
        Send(telnet::Subnegotiation(telnet::ComPortOption, Payload));
    }
    for (const auto& [Command, Payload] : Asks) {
        while (!FReplies.contains(Command) && TClock::now() < By)
            if (!Pump(By))
                return Closed(While);
        if (!FReplies.contains(Command))
            return {TFailure::TKind::Silent, std::string("did not answer ") + comport::CommandName(Command)
                                                 + " within " + MsText(Limit)};
    }
    return {};
}

TTelnetLink::TFailure TTelnetLink::SetLine(const serial::TLineSettings& Line, std::chrono::milliseconds Limit,
                                           serial::TLineSettings& Held)
{
    Held = Line;
    if (!FTelnet)
        return {};
    // What to ask, in the RFC's order: rate, data bits, parity, stop bits; then flow.
    std::vector<std::pair<TCommand, std::string>> Asks;
    Asks.emplace_back(TCommand::SetBaudRate, comport::BaudRequest(static_cast<std::uint32_t>(Line.BaudRate)));
    Asks.emplace_back(TCommand::SetDataSize,
                      comport::Request(TCommand::SetDataSize, static_cast<std::uint32_t>(Line.ByteSize)));
    Asks.emplace_back(TCommand::SetParity,
                      comport::Request(TCommand::SetParity, comport::ParityCode(Line.Parity)));
    Asks.emplace_back(TCommand::SetStopSize,
                      comport::Request(TCommand::SetStopSize, comport::StopCode(Line.StopBits)));
    if (const std::uint8_t Flow = comport::FlowCode(Line.Flow); Flow != 0)
        Asks.emplace_back(TCommand::SetControl, comport::Request(TCommand::SetControl, Flow));
    if (TFailure F = Ask(Asks, Limit, "while the line was set"); F.Kind != TFailure::TKind::None)
        return F;
    if (TFailure F = LineAnswered(Line, Held); F.Kind != TFailure::TKind::None)
        return F;
    if (Held != Line)
        return {TFailure::TKind::NotTaken, "did not take " + serial::LineFormatText(Line) + ": it holds "
                                               + serial::LineNotTaken(Line, Held)};
    return {};
}

TTelnetLink::TFailure TTelnetLink::AskLine(std::chrono::milliseconds Limit, serial::TLineSettings& Held)
{
    if (!FTelnet)
        return {};
    // A setting's value 0 asks what the port holds, changing nothing.
    if (TFailure F = Ask({{TCommand::SetBaudRate, comport::BaudRequest(0)},
                          {TCommand::SetDataSize, comport::Request(TCommand::SetDataSize, 0)},
                          {TCommand::SetParity, comport::Request(TCommand::SetParity, 0)},
                          {TCommand::SetStopSize, comport::Request(TCommand::SetStopSize, 0)}},
                         Limit, "while the line was asked for");
        F.Kind != TFailure::TKind::None)
        return F;
    return LineAnswered(serial::TLineSettings(Held), Held);
}

TTelnetLink::TFailure TTelnetLink::LineAnswered(const serial::TLineSettings& Asked,
                                                serial::TLineSettings& Held)
{
    // An answer no line can hold is the server's nonsense, never a line to run or to time by.
    const comport::TLineAnswer Answer
        = comport::LineAnswered(Asked, FReplies[TCommand::SetBaudRate], FReplies[TCommand::SetDataSize],
                                FReplies[TCommand::SetParity], FReplies[TCommand::SetStopSize]);
    if (!Answer.Line)
        return {TFailure::TKind::Refused, Answer.Nonsense};
    Held = *Answer.Line;
    return {};
}

TTelnetLink::TFailure TTelnetLink::Control(std::uint8_t Value, std::chrono::milliseconds Limit,
                                           std::uint32_t& Held)
{
    if (!FTelnet)
        return {TFailure::TKind::Refused, "carries no modem lines (tcp://)"};
    TFailure F = Ask({{TCommand::SetControl, comport::Request(TCommand::SetControl, Value)}}, Limit,
                     "while a line was set");
    if (F.Kind == TFailure::TKind::None)
        Held = FReplies[TCommand::SetControl];
    return F;
}

TTelnetLink::TFailure TTelnetLink::WatchModemState(std::chrono::milliseconds Limit)
{
    // Each input's state and each change of it (the four low bits).
    return Ask({{TCommand::SetModemStateMask, comport::Request(TCommand::SetModemStateMask, 0xFF)}}, Limit,
               "while the modem lines were asked for");
}

void TTelnetLink::Poll()
{
    for (int Reads = 0; Reads < PollReads && !FGone; ++Reads) {
        char Buffer[4096];
        const long N = ReceiveSome(FSocket, Buffer, sizeof Buffer);
        if (N < 0)
            FGone = true;
        if (N <= 0)
            return;
        TakePending(Buffer, static_cast<std::size_t>(N));
    }
}

bool TTelnetLink::WaitModemNotice(TClock::time_point Since, TClock::time_point Until)
{
    Poll();
    while (!(FModem && FModemAt > Since) && TClock::now() < Until)
        if (!Pump(Until))
            return false;
    return FModem && FModemAt > Since;
}

TTelnetLink::TFailure TTelnetLink::Purge(std::chrono::milliseconds Limit)
{
    if (!FTelnet)
        return {};
    // Stale input, as a local open drops it.
    TFailure F
        = Ask({{TCommand::PurgeData,
                comport::Request(TCommand::PurgeData, static_cast<std::uint8_t>(comport::TPurge::Both))}},
              Limit, "while its buffers were purged");
    // Bytes that came before the purge was answered are from before it.
    if (F.Kind == TFailure::TKind::None)
        FPendingData.clear();
    return F;
}

TTelnetLink::TFailure TTelnetLink::HearOut(std::chrono::milliseconds For)
{
    if (FTelnet)
        return {};
    const auto By = TClock::now() + For;
    while (TClock::now() < By && FPendingData.size() < 4096)
        if (!Pump(By))
            return Closed("before any test data");
    return {};
}

long TTelnetLink::ReadSome(std::uint8_t* Buffer, std::size_t Size)
{
    std::string Data = std::move(FPendingData);
    FPendingData.clear();
    while (Data.size() < Size && !FGone) {
        // No more raw bytes than the caller has room for: each gives at most one byte of data,
        // so nothing read is left over to wait where no descriptor shows it.
        char Raw[16384];
        const std::size_t Asked = std::min(sizeof Raw, Size - Data.size());
        const long N = ReceiveSome(FSocket, Raw, Asked);
        if (N < 0) {
            FGone = true;
            break;
        }
        Take(reinterpret_cast<const std::uint8_t*>(Raw), static_cast<std::size_t>(N), Data);
        // Less than asked: the socket had no more, and asking again would only say so.
        if (static_cast<std::size_t>(N) < Asked)
            break;
    }
    if (Data.empty() && FGone)
        return -1;
    const std::size_t Give = std::min(Size, Data.size());
    std::copy_n(Data.data(), Give, reinterpret_cast<char*>(Buffer));
    FPendingData = Data.substr(Give);
    return static_cast<long>(Give);
}

long TTelnetLink::WriteSome(const std::uint8_t* Data, std::size_t Size)
{
    if (!Flush())
        return -1;
    // Still sending the last: a full queue, as a driver's.
    if (!FOut.empty())
        return 0;
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    FOut = FTelnet ? telnet::Escaped(Bytes) : std::string(Bytes);
    return Flush() ? static_cast<long>(Size) : -1;
}

} // namespace netport
