#pragma once
// The commands a soak gives the device on its standard input (--control), one
// a line, to change what the device does while the program runs:
//   mode NAME                    answer later probes as mode NAME does
//   stall                        stop reading the out port and fill what lies
//                                between, so that the program's writes back up
//   resume                       read again, dropping everything that waited
//   flood COUNT cr|nocr paced|fast
//                                COUNT bytes of junk on the in port, with or
//                                without a carriage return every 40 bytes
//   vanish                       close both far ends and take their links away
//   return                       new far ends under the same COM numbers
// and, in the wire mode, faults at a byte's place in the stream coming from
// the out port's far end (or the in port's):
//   drop OFFSET [out|in]         that byte never arrives
//   change OFFSET [out|in]       it arrives with its lowest bit turned over
//   add OFFSET [out|in]          a byte of its own arrives before it
// where stall holds the bytes (none is lost) until resume.

#include "Modes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

struct TCommand {
    enum class TKind { Mode, Stall, Resume, Flood, Vanish, Return, Drop, Change, Add, Counts };
    TKind Kind = TKind::Mode;
    const TMode* Mode = nullptr;
    std::size_t Count = 0;
    bool Returns = false;
    bool Paced = false;
    // A fault's place: its offset, and whether in the stream from the in port.
    unsigned long long Offset = 0;
    bool FromIn = false;
};

// The command on Line, or why it is not one.
std::variant<TCommand, std::string> ParseCommand(const std::string& Line);

// Commands arriving on standard input, one a line.
class TCommandInput {
public:
    // Reads what is waiting and hands each whole line to Take, parsed;
    // false once standard input has ended.
    bool Read(const std::function<void(const std::variant<TCommand, std::string>&)>& Take);

private:
    std::string FPending;
};

// The bytes of a flood: letters, a carriage return after every 40 when Returns.
std::string FloodBytes(std::size_t Count, bool Returns);
