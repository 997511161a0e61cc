/*
 * Holds the table of modes and the functions that turn a probe into an answer. A caller finds a
 * row by name and calls its Answer with the probe and its number; the result carries the bytes to
 * send, the wait before them and an optional note, or is empty for no reply. The functions keep no
 * state, so a reply depends on the probe and its number alone.
 */
#include "Modes.h"

#include <bitset>
#include <utility>

namespace {

using namespace std::chrono_literals;

TAnswer At(std::string Bytes, std::chrono::milliseconds Delay = 0ms, std::string Note = {})
{
    return TAnswer{std::move(Bytes), Delay, std::move(Note)};
}

std::optional<TAnswer> Echo(const std::string& Probe, unsigned long /*Number*/) { return At(Probe + '\r'); }

std::optional<TAnswer> EchoCrLf(const std::string& Probe, unsigned long /*Number*/)
{
    return At(Probe + "\r\n");
}

std::optional<TAnswer> Corrupt(const std::string& Probe, unsigned long Number)
{
    // An empty probe must go to Echo, as the modulo below would divide by zero.
    if (Number % 7 != 0 || Probe.empty())
        return Echo(Probe, Number);
    std::string Bytes = Probe;
    // The place moves with the number: probe 7 of five bytes is changed at byte 7 % 5 = 2, counted
    // from 0. The CR is added afterwards, so the reply still ends properly.
    const std::size_t Byte = Number % Bytes.size();
    // Flipping the lowest bit always gives a different byte, such as '1' (0x31) to '0' (0x30).
    Bytes[Byte] = static_cast<char>(Bytes[Byte] ^ 0x01);
    return At(Bytes + '\r', 0ms,
              "corrupted probe " + std::to_string(Number) + " at byte " + std::to_string(Byte));
}

std::optional<TAnswer> Silent(const std::string& /*Probe*/, unsigned long /*Number*/) { return std::nullopt; }

std::optional<TAnswer> Late(const std::string& Probe, unsigned long /*Number*/)
{
    return At(Probe + '\r', 1200ms);
}

// Each byte of the echo, CR included, with bit 7 as Bit7 says.
template <typename TBit7>
std::string WithBit7(const std::string& Line, TBit7 Bit7)
{
    std::string Bytes;
    for (const char C : Line) {
        // Bit 7 of the probe is cleared first, so Bit7 alone decides it in the reply.
        const auto Low = static_cast<unsigned char>(static_cast<unsigned char>(C) & 0x7F);
        Bytes += static_cast<char>(Bit7(Low) ? (Low | 0x80) : Low);
    }
    return Bytes;
}

// A bridge that passes a set parity (or mark) bit up to the host.
std::optional<TAnswer> HighBit(const std::string& Probe, unsigned long /*Number*/)
{
    // The CR is inside the call, so it goes out as 0x8D.
    return At(WithBit7(Probe + '\r', [](unsigned char) { return true; }));
}

// A sender framing 7 bits with odd parity where even is expected: the eighth
// bit on the wire makes the count of ones odd.
std::optional<TAnswer> WrongParity(const std::string& Probe, unsigned long /*Number*/)
{
    // Bit 7 is set when the low seven hold an even number of ones: 'A' (0x41, two ones) becomes
    // 0xC1, while CR (0x0D, three ones) stays as it is.
    return At(WithBit7(Probe + '\r', [](unsigned char Low) { return std::bitset<7>(Low).count() % 2 == 0; }));
}

} // namespace

const std::vector<TMode>& Modes()
{
    // The table is built on the first call and never changes, so pointers from FindMode stay
    // valid.
    static const std::vector<TMode> Table{
        {"echo",
         "each probe back on the in port, ended by CR (default);\n"
         "NMEA sentences on the out port are checked and printed",
         false, Echo},
        {"echo-crlf", "each probe back ended by CR LF", false, EchoCrLf},
        {"corrupt", "like echo, but every seventh reply has one byte changed", false, Corrupt},
        {"silent", "reads everything, replies nothing", false, Silent},
        {"late", "replies 1.2 s after the probe", false, Late},
        {"high-bit",
         "like echo, with bit 7 set on every byte, as a bridge that\n"
         "passes the parity bit up: clean on a 7-bit port; on an 8-bit\n"
         "one not even the CR is seen",
         false, HighBit},
        {"wrong-parity",
         "like echo, each byte carrying an odd parity bit in bit 7\n"
         "where 7E1 wants even: clean on a 7-bit port, a mismatch on\n"
         "an 8-bit one (a pty raises no parity errors; only the bits\n"
         "are shown)",
         false, WrongParity},
        {"gps-sink", "checks every NMEA sentence on the out port and prints it", true, Silent},
    };
    return Table;
}

// Matches the exact name, case included; a null pointer means there is no such mode.
const TMode* FindMode(const std::string& Name)
{
    for (const TMode& M : Modes())
        if (Name == M.Name)
            return &M;
    return nullptr;
}
