/*
 * Translates between the program's serial settings and the byte codes of RFC 2217, without any
 * input or output of its own. Outgoing values become payload strings through the request and code
 * functions; incoming payloads go through ReplyOf, whose numbers the other functions turn into
 * states or a line format. No state is kept between calls.
 */
#include "ComPort.h"

namespace netport::comport {
namespace {

// A server answers with the client's code plus this.
constexpr std::uint8_t ServerOffset = 100;

} // namespace

// Sends only the low byte of Value, so a rate has to go through BaudRequest: 9600 (0x2580) would
// shrink to 0x80 here.
std::string Request(TCommand Command, std::uint32_t Value)
{
    return {static_cast<char>(Command), static_cast<char>(Value & 0xFF)};
}

// The payload is always five bytes, zeros included: 115200 is 0x0001C200, so 00 01 C2 00 follows
// the command code.
std::string BaudRequest(std::uint32_t Rate)
{
    // Network order, four bytes; 0 asks what the port holds.
    return {static_cast<char>(TCommand::SetBaudRate), static_cast<char>((Rate >> 24) & 0xFF),
            static_cast<char>((Rate >> 16) & 0xFF), static_cast<char>((Rate >> 8) & 0xFF),
            static_cast<char>(Rate & 0xFF)};
}

std::uint8_t ParityCode(serial::TParity Parity)
{
    switch (Parity) {
    case serial::TParity::None: return 1;
    case serial::TParity::Odd: return 2;
    case serial::TParity::Even: return 3;
    case serial::TParity::Mark: return 4;
    case serial::TParity::Space: return 5;
    }
    // Reached only by a value outside the enum. ParityOf gives nothing for 0, so it does not
    // convert back.
    return 0;
}

std::optional<serial::TParity> ParityOf(std::uint32_t Code)
{
    switch (Code) {
    case 1: return serial::TParity::None;
    case 2: return serial::TParity::Odd;
    case 3: return serial::TParity::Even;
    case 4: return serial::TParity::Mark;
    case 5: return serial::TParity::Space;
    default: return std::nullopt;
    }
}

std::uint8_t StopCode(serial::TStopBits Stop) { return Stop == serial::TStopBits::Two ? 2 : 1; }

std::optional<serial::TStopBits> StopOf(std::uint32_t Code)
{
    // 3, one and a half, is a stop size this program has no name for.
    if (Code == 1)
        return serial::TStopBits::One;
    if (Code == 2)
        return serial::TStopBits::Two;
    return std::nullopt;
}

std::uint8_t FlowCode(serial::TFlow Flow)
{
    switch (Flow) {
    case serial::TFlow::None: return control::FlowNone;
    case serial::TFlow::XonXoff: return control::FlowXonXoff;
    case serial::TFlow::RtsCts: return control::FlowHardware;
    case serial::TFlow::AsFound: return 0;
    }
    return 0;
}

// Accepts first bytes 100 to 112 and takes 100 off to get the command. For example, 101 followed
// by 00 01 C2 00 is SetBaudRate with the value 115200.
std::optional<TReply> ReplyOf(const std::string& Payload)
{
    if (Payload.empty())
        return std::nullopt;
    const auto Code = static_cast<std::uint8_t>(Payload[0]);
    if (Code < ServerOffset || Code > ServerOffset + static_cast<std::uint8_t>(TCommand::PurgeData))
        return std::nullopt;
    TReply R;
    R.Command = static_cast<TCommand>(Code - ServerOffset);
    const std::string Value = Payload.substr(1);
    // Text has no fixed length, so this leaves before the length check; an empty signature is
    // accepted.
    if (R.Command == TCommand::Signature) {
        R.Text = Value;
        return R;
    }
    const std::size_t Want = R.Command == TCommand::SetBaudRate ? 4 : 1;
    if (Value.size() != Want)
        return std::nullopt;
    // The cast to an unsigned byte matters where char is signed: 0xC2 would otherwise extend to
    // 0xFFFFFFC2 and overwrite the bytes already shifted in.
    for (const char C : Value)
        R.Value = (R.Value << 8) | static_cast<std::uint8_t>(C);
    return R;
}

TModemState ModemStateOf(std::uint32_t Bits)
{
    // Filled by position, so the order must match the fields of TModemState. 0xB0 gives Dcd, Dsr
    // and Cts without Ri; the low four bits are ignored.
    return {(Bits & 0x80) != 0, (Bits & 0x40) != 0, (Bits & 0x20) != 0, (Bits & 0x10) != 0};
}

TLineState LineStateOf(std::uint32_t Bits)
{
    // Also by position: 0x0A sets Frame and Overrun. Bits outside these four are dropped.
    return {(Bits & 0x10) != 0, (Bits & 0x08) != 0, (Bits & 0x04) != 0, (Bits & 0x02) != 0};
}

const char* CommandName(TCommand C)
{
    switch (C) {
    case TCommand::SetBaudRate: return "SET-BAUDRATE";
    case TCommand::SetDataSize: return "SET-DATASIZE";
    case TCommand::SetParity: return "SET-PARITY";
    case TCommand::SetStopSize: return "SET-STOPSIZE";
    case TCommand::SetControl: return "SET-CONTROL";
    case TCommand::SetModemStateMask: return "SET-MODEMSTATE-MASK";
    case TCommand::PurgeData: return "PURGE-DATA";
    default: return "a setting";
    }
}

// Checks rate, data size, parity and stop bits in that order and reports the first that fails. A
// valid answer that differs from Asked is not an error here: the result holds the server's value,
// for the caller to compare.
TLineAnswer LineAnswered(const serial::TLineSettings& Asked, std::uint32_t Baud, std::uint32_t Size,
                         std::uint32_t Parity, std::uint32_t Stop)
{
    const auto Nonsense = [](TCommand C, std::uint32_t Value, const char* What) {
        return TLineAnswer{std::nullopt, "answered " + std::string(CommandName(C)) + " with "
                                             + std::to_string(Value) + ", " + What};
    };
    const auto HeldParity = ParityOf(Parity);
    const auto HeldStop = StopOf(Stop);
    if (Baud == 0 || Baud > MaxBaud)
        return Nonsense(TCommand::SetBaudRate, Baud, "which is no rate");
    if (Size < 5 || Size > 8)
        return Nonsense(TCommand::SetDataSize, Size, "which is no data size (5 to 8)");
    if (!HeldParity)
        return Nonsense(TCommand::SetParity, Parity, "which RFC 2217 names no parity by");
    if (!HeldStop)
        return Nonsense(TCommand::SetStopSize, Stop, "which names no stop size of one or two bits");
    // Starting from a copy of Asked keeps its flow, which none of the four answers carries. The
    // rate fits an int because MaxBaud has bounded it above.
    serial::TLineSettings Held = Asked;
    Held.BaudRate = static_cast<int>(Baud);
    Held.ByteSize = static_cast<int>(Size);
    Held.Parity = *HeldParity;
    Held.StopBits = *HeldStop;
    return {Held, {}};
}

} // namespace netport::comport
