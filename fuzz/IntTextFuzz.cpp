// StrToInt against a plain reference model of the accepted forms.

#include "base/Exceptions.h"
#include "base/IntText.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsHex(char C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// Written from the rule, not from the parser: strip, split, compare as text.
std::optional<std::int64_t> Model(const std::string& Text)
{
    // Only leading spaces are skipped. A tab or a trailing space stays in the text and fails the
    // digit checks below, so "12 " is refused.
    std::size_t I = Text.find_first_not_of(' ');
    if (I == std::string::npos)
        return std::nullopt;
    std::string Rest = Text.substr(I);
    // Prefixes are matched before any sign is looked at, so "-$1" reaches the decimal branch and
    // is refused at the '$'.
    for (const char* Prefix : {"0x", "0X", "$", "x", "X"}) {
        const std::string P = Prefix;
        if (Rest.compare(0, P.size(), P) != 0)
            continue;
        std::string Digits = Rest.substr(P.size());
        if (Digits.empty())
            return std::nullopt;
        for (const char C : Digits)
            if (!IsHex(C))
                return std::nullopt;
        // Leading zeros go but the last digit stays, so "$0000" becomes "0" and "$00000000FF"
        // passes the eight-digit limit as "FF".
        Digits.erase(0, Digits.find_first_not_of('0') == std::string::npos ? Digits.size() - 1
                                                                           : Digits.find_first_not_of('0'));
        if (Digits.size() > 8)
            return std::nullopt;
        const auto Pattern = static_cast<std::uint32_t>(std::strtoul(Digits.c_str(), nullptr, 16));
        // The 32 bits are reinterpreted as signed before widening: "$FFFFFFFF" gives -1, not
        // 4294967295.
        return static_cast<std::int32_t>(Pattern);
    }
    bool Negative = false;
    if (!Rest.empty() && (Rest[0] == '+' || Rest[0] == '-')) {
        Negative = Rest[0] == '-';
        Rest.erase(0, 1);
    }
    if (Rest.empty())
        return std::nullopt;
    for (const char C : Rest)
        if (!IsDigit(C))
            return std::nullopt;
    Rest.erase(0, Rest.find_first_not_of('0') == std::string::npos ? Rest.size() - 1
                                                                   : Rest.find_first_not_of('0'));
    // With leading zeros gone, texts of equal length compare as their numbers do. "2147483648" is
    // therefore accepted only after a minus sign.
    const std::string Limit = Negative ? "2147483648" : "2147483647";
    if (Rest.size() > Limit.size() || (Rest.size() == Limit.size() && Rest > Limit))
        return std::nullopt;
    // At most ten digits are left, so stoll cannot overflow, and 64 bits hold 2147483648 until it
    // is negated.
    const std::int64_t Magnitude = std::stoll(Rest);
    return Negative ? -Magnitude : Magnitude;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    const auto Expected = Model(Text);
    try {
        const std::int32_t Got = base::StrToInt(Text);
        if (!Expected || *Expected != Got)
            std::abort(); // accepted what the rule refuses, or misread it
    } catch (const base::EConvertError& E) {
        if (Expected)
            std::abort(); // refused what the rule accepts
        // A refusal must also quote the whole input unchanged, leading spaces and zero bytes
        // included.
        if (E.Message() != "'" + Text + "' is not a valid integer value")
            std::abort();
    }
    return 0;
}
