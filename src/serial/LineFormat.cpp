/*
 * Converts line format text to TLineSettings and back, words the differences between two settings,
 * and works out wire timing from them. Parsing splits the text at its commas, then checks rate,
 * format and flow in turn and gives up at the first bad field. TSerialDevice::TakeLine passes the
 * settings read back to LineNotTaken, and TLocalDevice::Write builds its deadline on WireTime. The
 * functions share no mutable state, so they can be called in any order.
 */
#include "LineFormat.h"

#include "WireFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace serial {

// Stop bits and flow keep the struct's defaults, One and AsFound.
TLineSettings TestLine()
{
    TLineSettings S;
    S.BaudRate = TestBaud;
    S.ByteSize = TestDataBits;
    S.Parity = TParity::Even;
    return S;
}

const char* const LineFormatForms
    = "RATE,DPS[,FLOW]: RATE in bits a second, D data bits 5 to 8, P parity N E O M or S, S stop bits 1 "
      "or 2, FLOW none, rtscts or xonxoff (115200,8N1; 9600,7E1,rtscts; 19200,7O2)";

namespace {

constexpr int MaxRate = 100'000'000;

char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

std::string Lower(std::string_view Text)
{
    std::string L(Text);
    for (char& C : L)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return L;
}

// Empty fields are kept, so "9600," gives two and an empty text gives one. The views point into
// Text and must not outlive it.
std::vector<std::string_view> Fields(std::string_view Text)
{
    std::vector<std::string_view> Out;
    for (std::size_t Start = 0;;) {
        const auto Comma = Text.find(',', Start);
        Out.push_back(
            Text.substr(Start, Comma == std::string_view::npos ? std::string_view::npos : Comma - Start));
        if (Comma == std::string_view::npos)
            return Out;
        Start = Comma + 1;
    }
}

char ParityLetter(TParity P)
{
    switch (P) {
    case TParity::None: return 'N';
    case TParity::Odd: return 'O';
    case TParity::Even: return 'E';
    case TParity::Mark: return 'M';
    case TParity::Space: return 'S';
    }
    return '?';
}

std::string ParityWords(TParity P)
{
    switch (P) {
    case TParity::None: return "no parity";
    case TParity::Odd: return "odd parity";
    case TParity::Even: return "even parity";
    case TParity::Mark: return "mark parity";
    case TParity::Space: return "space parity";
    }
    return "unknown parity";
}

std::string FlowWords(TFlow F)
{
    switch (F) {
    case TFlow::RtsCts: return "RTS/CTS flow control";
    case TFlow::XonXoff: return "XON/XOFF flow control";
    case TFlow::None:
    case TFlow::AsFound: break;
    }
    return "no flow control";
}

} // namespace

std::optional<TLineSettings> ParseLineFormat(std::string_view Text)
{
    const std::vector<std::string_view> F = Fields(Text);
    if (F.size() < 2 || F.size() > 3)
        return std::nullopt;
    const std::string_view Rate = F[0];
    // Digits only, since atoi would let signs and spaces through; nine at most, so the value fits
    // a 32-bit int.
    if (Rate.empty() || Rate.size() > 9 || Rate.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    TLineSettings S;
    S.BaudRate = std::atoi(std::string(Rate).c_str());
    // Nine digits can still exceed MaxRate, as 999999999 does.
    if (S.BaudRate < 1 || S.BaudRate > MaxRate)
        return std::nullopt;
    const std::string_view Dps = F[1];
    // The length is tested first, so the three indexes exist.
    if (Dps.size() != 3 || Dps[0] < '5' || Dps[0] > '8' || (Dps[2] != '1' && Dps[2] != '2'))
        return std::nullopt;
    S.ByteSize = Dps[0] - '0';
    S.StopBits = Dps[2] == '2' ? TStopBits::Two : TStopBits::One;
    switch (Upper(Dps[1])) {
    case 'N': S.Parity = TParity::None; break;
    case 'E': S.Parity = TParity::Even; break;
    case 'O': S.Parity = TParity::Odd; break;
    case 'M': S.Parity = TParity::Mark; break;
    case 'S': S.Parity = TParity::Space; break;
    default: return std::nullopt;
    }
    // The default AsFound would make LineNotTaken skip the flow comparison.
    S.Flow = TFlow::None;
    if (F.size() == 3) {
        // An empty third field, as in "9600,8N1,", matches no word and is refused.
        const std::string Flow = Lower(F[2]);
        if (Flow == "rtscts")
            S.Flow = TFlow::RtsCts;
        else if (Flow == "xonxoff")
            S.Flow = TFlow::XonXoff;
        else if (Flow != "none")
            return std::nullopt;
    }
    return S;
}

std::string LineFormatText(const TLineSettings& S)
{
    std::string Text = std::to_string(S.BaudRate) + "," + std::to_string(S.ByteSize) + ParityLetter(S.Parity)
                     + (S.StopBits == TStopBits::Two ? "2" : "1");
    // None and AsFound both add nothing, so AsFound comes back from ParseLineFormat as None.
    if (S.Flow == TFlow::RtsCts)
        Text += ",rtscts";
    else if (S.Flow == TFlow::XonXoff)
        Text += ",xonxoff";
    return Text;
}

std::string LineNotTaken(const TLineSettings& Asked, const TLineSettings& Held)
{
    std::vector<std::string> Differs;
    // Widened before subtracting, so neither the difference nor the product with 100 overflows an
    // int.
    const long long Off = static_cast<long long>(Held.BaudRate) - Asked.BaudRate;
    // For 115200 asked, 117504 is off by 2304 and still passes (230400 against 230400); 117505 is
    // reported.
    if (Held.BaudRate <= 0)
        Differs.emplace_back("no rate it can say");
    else if ((Off < 0 ? -Off : Off) * 100 > 2LL * Asked.BaudRate)
        Differs.push_back(std::to_string(Held.BaudRate) + " baud");
    if (Held.ByteSize != Asked.ByteSize)
        Differs.push_back(std::to_string(Held.ByteSize) + " data bits");
    if (Held.Parity != Asked.Parity)
        Differs.push_back(ParityWords(Held.Parity));
    if (Held.StopBits != Asked.StopBits)
        Differs.emplace_back(Held.StopBits == TStopBits::Two ? "2 stop bits" : "1 stop bit");
    // LineSettingsOf never yields AsFound, so comparing it would always report a difference.
    if (Asked.Flow != TFlow::AsFound && Held.Flow != Asked.Flow)
        Differs.push_back(FlowWords(Held.Flow));
    std::string Text;
    for (const std::string& D : Differs)
        Text += (Text.empty() ? "it holds " : ", ") + D;
    return Text;
}

int BitsPerCharacter(const TLineSettings& S)
{
    // 7E1 gives 1 + 7 + 1 + 1 = 10, and 8N2 gives 11.
    return 1 + S.ByteSize + (S.Parity == TParity::None ? 0 : 1) + (S.StopBits == TStopBits::Two ? 2 : 1);
}

double CharactersPerSecond(const TLineSettings& S)
{
    return static_cast<double>(S.BaudRate) / BitsPerCharacter(S);
}

std::chrono::microseconds WireTime(std::size_t Bytes, const TLineSettings& S)
{
    const auto Bits = static_cast<std::int64_t>(Bytes) * BitsPerCharacter(S);
    // Multiplying before dividing keeps the fraction of a second: 10 bytes of 8N1 at 9600 are 100
    // bits, 10416 microseconds, rounded down.
    return std::chrono::microseconds(Bits * 1'000'000 / std::max(S.BaudRate, 1));
}

} // namespace serial
