#pragma once
// TTelnetLink: the byte stream of a network port over its TCP connection.
// For rfc2217:// it speaks telnet: the options agreed first (BINARY both
// ways, SUPPRESS-GO-AHEAD, COM-PORT-OPTION), the line format sent and the
// server's answers taken as what the far port holds, the server's buffers
// purged; then data with IAC doubled out and undoubled in, the server's
// negotiations answered and its notices kept on the way. For tcp:// the
// bytes pass as they are. What waits for the server waits within its bound.

#include "ComPort.h"
#include "Options.h"
#include "Socket.h"
#include "Telnet.h"
#include "serial/LineSettings.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace netport {

class TTelnetLink {
public:
    TTelnetLink(TSocket Socket, bool Telnet);

    // Why a step of the set-up failed: its kind, and what the server did in
    // words that follow "the server ..." ("did not answer SET-BAUDRATE within 3000 ms").
    struct TFailure {
        // Interrupted: a signal came while the server was waited for (base/SignalCaught.h).
        enum class TKind { None, Closed, Silent, Refused, NotTaken, Interrupted };
        TKind Kind = TKind::None;
        std::string Words;
    };

    // The options agreed, each step within Limit: nothing to do for tcp://.
    TFailure Agree(std::chrono::milliseconds Limit);
    // Line sent and the server's answers kept in Held (Line itself for tcp://).
    TFailure SetLine(const serial::TLineSettings& Line, std::chrono::milliseconds Limit,
                     serial::TLineSettings& Held);
    // The line the far port holds, as the server answers a request for each
    // setting, in Held (unchanged for tcp://); an answer no line can hold is a refusal.
    TFailure AskLine(std::chrono::milliseconds Limit, serial::TLineSettings& Held);
    // The server's buffers emptied, and what came before.
    TFailure Purge(std::chrono::milliseconds Limit);
    // A raw server that turns a client away says why and closes at once:
    // over tcp:// the connection is heard for For (or until it has said a
    // few kilobytes, which no refusal does) before it is taken. Nothing for
    // rfc2217://, whose set-up shows a refusal.
    TFailure HearOut(std::chrono::milliseconds For);
    // SET-CONTROL with Value (a line's state, a break, or a request for one),
    // and the server's answer, the state it holds, in Held.
    TFailure Control(std::uint8_t Value, std::chrono::milliseconds Limit, std::uint32_t& Held);
    // Asks the server to tell every change of the far port's modem inputs.
    TFailure WatchModemState(std::chrono::milliseconds Limit);
    // Takes what waits on the socket without waiting: notices kept, data for the next reads.
    void Poll();
    // Waits until Until for a notice of the modem inputs newer than Since; false when none came.
    bool WaitModemNotice(std::chrono::steady_clock::time_point Since,
                         std::chrono::steady_clock::time_point Until);

    // As the serial device's: never waiting, -1 once the connection closed or failed.
    long ReadSome(std::uint8_t* Buffer, std::size_t Size);
    long WriteSome(const std::uint8_t* Data, std::size_t Size);
    // Bytes taken and not yet handed to the network.
    [[nodiscard]] std::size_t OutputQueued() const { return FOut.size(); }
    [[nodiscard]] TNativeSocket Fd() const { return FSocket.Get(); }
    [[nodiscard]] const TSocket& Socket() const { return FSocket; }
    [[nodiscard]] bool Gone() const { return FGone; }
    // The far port's modem inputs, as the server last told them.
    [[nodiscard]] const std::optional<comport::TModemState>& ModemState() const { return FModem; }
    [[nodiscard]] std::chrono::steady_clock::time_point ModemStateAt() const { return FModemAt; }

    // Sends what waits; false once the connection failed.
    bool Flush();
    // Data that came while the link waited for the server, with no room kept for it.
    [[nodiscard]] std::uint64_t Dropped() const { return FDropped; }

private:
    // Bytes from the network: data to Data, the rest answered or kept.
    void Take(const std::uint8_t* Bytes, std::size_t Size, std::string& Data);
    // Bytes from the network while waiting: data kept, up to a bound, for the next reads.
    void TakePending(const char* Bytes, std::size_t Size);
    void Send(const std::string& Bytes);
    // The connection closed during the set-up, While doing what, with what the server said before.
    [[nodiscard]] TFailure Closed(const char* While) const;
    // The line the answers to the last line settings hold, in Held (Asked's
    // flow kept); a refusal where one is an answer no line can hold.
    TFailure LineAnswered(const serial::TLineSettings& Asked, serial::TLineSettings& Held);
    // Sends each request, then waits within Limit for every answer.
    TFailure Ask(const std::vector<std::pair<comport::TCommand, std::string>>& Asks,
                 std::chrono::milliseconds Limit, const char* While);
    // Reads for at most Until, into FPendingData; false once the connection is
    // gone, or a signal came (FInterrupted).
    bool Pump(std::chrono::steady_clock::time_point Until);

    TSocket FSocket;
    bool FTelnet;
    telnet::TReader FReader;
    telnet::TOptions FOptions;
    std::string FOut;
    // Data that arrived during Start, given to the first reads.
    std::string FPendingData;
    std::map<comport::TCommand, std::uint32_t> FReplies;
    std::optional<comport::TModemState> FModem;
    std::chrono::steady_clock::time_point FModemAt;
    std::uint64_t FDropped = 0;
    bool FGone = false;
    bool FInterrupted = false;
};

} // namespace netport
