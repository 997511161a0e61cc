#pragma once
// Telnet as a client of a serial port server speaks it (RFC 854, 855): data
// bytes with IAC doubled, commands, option negotiation and subnegotiations.
// The reader takes what the network gives in any pieces; nothing it reads
// grows without bound: a subnegotiation keeps its first MaxSub bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netport::telnet {

constexpr std::uint8_t Iac = 255;
constexpr std::uint8_t Dont = 254;
constexpr std::uint8_t Do = 253;
constexpr std::uint8_t Wont = 252;
constexpr std::uint8_t Will = 251;
constexpr std::uint8_t Sb = 250;
constexpr std::uint8_t Se = 240;

constexpr std::uint8_t Binary = 0;
constexpr std::uint8_t SuppressGoAhead = 3;
constexpr std::uint8_t ComPortOption = 44;

// What came between the data bytes.
struct TEvent {
    enum class TKind { Negotiation, Subnegotiation, Command };
    TKind Kind = TKind::Command;
    // Do, Dont, Will or Wont; for a command, the command itself (NOP, BRK ...).
    std::uint8_t Verb = 0;
    std::uint8_t Option = 0;
    // A subnegotiation's bytes after its option, IAC undoubled.
    std::string Data;
    // It was longer than MaxSub: the rest was dropped.
    bool Truncated = false;

    bool operator==(const TEvent&) const = default;
};

class TReader {
public:
    static constexpr std::size_t MaxSub = 256;

    // Bytes from the network: the data among them appended to Data, the rest to Events.
    void Feed(const std::uint8_t* Bytes, std::size_t Size, std::string& Data, std::vector<TEvent>& Events);

private:
    enum class TState { Data, Iac, Option, Sub, SubOption, SubIac };
    void AfterIac(std::uint8_t B, std::string& Data, std::vector<TEvent>& Events);
    TState FState = TState::Data;
    std::uint8_t FVerb = 0;
    TEvent FSub;
};

// Data for the network, IAC doubled.
std::string Escaped(std::string_view Bytes);
std::string Negotiation(std::uint8_t Verb, std::uint8_t Option);
// IAC SB Option Payload IAC SE, IAC in the payload doubled.
std::string Subnegotiation(std::uint8_t Option, std::string_view Payload);

} // namespace netport::telnet
