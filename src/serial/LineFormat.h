#pragma once
// A line format as people write it: RATE,DPS[,FLOW], where D is the data bits
// (5 to 8), P the parity (N, E, O, M or S) and S the stop bits (1 or 2), and
// FLOW none, rtscts or xonxoff: "115200,8N1", "9600,7E1,rtscts", "19200,7O2".
// And whether a driver took a format: what it holds, read back, against what
// was asked.

#include "LineSettings.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

// The line every test runs at unless told otherwise: 19200 7E1, flow as found.
TLineSettings TestLine();

// The accepted forms, in one line, for a refusal.
extern const char* const LineFormatForms;

// Settings from Text; none where Text is not of the form. A format given
// without FLOW has none.
std::optional<TLineSettings> ParseLineFormat(std::string_view Text);

// "19200,7E1", with ",rtscts" or ",xonxoff" where set.
std::string LineFormatText(const TLineSettings& Settings);

// The bits one character takes on the line: start, data, parity, stop.
int BitsPerCharacter(const TLineSettings& Settings);

// Characters a second the line carries at its most: the rate over the bits
// of one character.
double CharactersPerSecond(const TLineSettings& Settings);

// How long Bytes take on the line at its rate (a rate below 1 counts as 1).
std::chrono::microseconds WireTime(std::size_t Bytes, const TLineSettings& Settings);

// What Held differs in from Asked, as "it holds 8 data bits, no parity";
// empty where the driver took Asked: the rate within 2 %, all else exactly
// (flow control only where Asked names one).
std::string LineNotTaken(const TLineSettings& Asked, const TLineSettings& Held);

} // namespace serial
