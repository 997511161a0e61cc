#pragma once
// RFC 2217, the telnet COM-PORT-OPTION: what a client asks of the serial
// port behind a server (the line format, the modem lines, a break, a purge)
// and what the server answers, as subnegotiation payloads of that option
// (framing them is Telnet.h's). The server answers each setting with the
// value it holds, which may differ from the one asked: the read-back.

#include "serial/LineSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace netport::comport {

enum class TCommand : std::uint8_t {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};

// SET-CONTROL's values.
namespace control {
constexpr std::uint8_t FlowNone = 1;
constexpr std::uint8_t FlowXonXoff = 2;
constexpr std::uint8_t FlowHardware = 3;
constexpr std::uint8_t RequestBreak = 4;
constexpr std::uint8_t BreakOn = 5;
constexpr std::uint8_t BreakOff = 6;
constexpr std::uint8_t RequestDtr = 7;
constexpr std::uint8_t DtrOn = 8;
constexpr std::uint8_t DtrOff = 9;
constexpr std::uint8_t RequestRts = 10;
constexpr std::uint8_t RtsOn = 11;
constexpr std::uint8_t RtsOff = 12;
} // namespace control

// PURGE-DATA's: the server's buffer of bytes from the port, of bytes to it, or both.
enum class TPurge : std::uint8_t { Received = 1, ToSend = 2, Both = 3 };

// A request's payload: the command's code (the client's), then its value.
std::string Request(TCommand Command, std::uint32_t Value);
std::string BaudRequest(std::uint32_t Rate);

// The codes of a line format, and back (none for a code that names nothing).
std::uint8_t ParityCode(serial::TParity Parity);
std::optional<serial::TParity> ParityOf(std::uint32_t Code);
std::uint8_t StopCode(serial::TStopBits Stop);
std::optional<serial::TStopBits> StopOf(std::uint32_t Code);
// Flow of a line format as SET-CONTROL's value; AsFound asks nothing (0).
std::uint8_t FlowCode(serial::TFlow Flow);

// A server's subnegotiation, read: which command it answers and the value it
// holds (a signature's text in Text); none where it is no answer a client
// can take (a client's code, a wrong length).
struct TReply {
    TCommand Command = TCommand::Signature;
    std::uint32_t Value = 0;
    std::string Text;
};
std::optional<TReply> ReplyOf(const std::string& Payload);

// NOTIFY-MODEMSTATE's bits for the lines; NOTIFY-LINESTATE's for errors.
struct TModemState {
    bool Dcd = false;
    bool Ri = false;
    bool Dsr = false;
    bool Cts = false;
};
TModemState ModemStateOf(std::uint32_t Bits);

// A setting's name, as the RFC spells it ("SET-BAUDRATE").
const char* CommandName(TCommand Command);

// The line the server's answers to a line's four settings hold (Asked's
// flow kept); none where one is an answer no line can hold (a rate of 0 or
// above MaxBaud, a data size outside 5 to 8, a parity or stop code the RFC
// does not define), with Nonsense saying which ("answered SET-BAUDRATE with
// 0, which is no rate").
struct TLineAnswer {
    std::optional<serial::TLineSettings> Line;
    std::string Nonsense;
};
inline constexpr std::uint32_t MaxBaud = 100'000'000;
TLineAnswer LineAnswered(const serial::TLineSettings& Asked, std::uint32_t Baud, std::uint32_t Size,
                         std::uint32_t Parity, std::uint32_t Stop);
struct TLineState {
    bool Break = false;
    bool Frame = false;
    bool Parity = false;
    bool Overrun = false;
};
TLineState LineStateOf(std::uint32_t Bits);

} // namespace netport::comport
