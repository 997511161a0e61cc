/*
 * Reads integer text without exceptions until the very end. Parse strips blanks and picks the base
 * by prefix, ParseHex and ParseDecimal return no value for bad digits or range, and StrToInt alone
 * throws, quoting the text as it was given, blanks included.
 */
#include "IntText.h"

#include "Exceptions.h"

#include <optional>
#include <string_view>

namespace base {
namespace {

int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> ParseHex(std::string_view Digits)
{
    if (Digits.empty())
        return std::nullopt;
    std::uint32_t Value = 0;
    int Significant = 0;
    for (const char C : Digits) {
        const int V = HexValue(C);
        if (V < 0)
            return std::nullopt;
        // Leading zeros do not count: "0000FFFFFFFF" has eight significant digits and passes,
        // "100000000" has nine and is refused. This keeps the shift below from losing bits.
        if (Significant > 0 || V != 0)
            ++Significant;
        if (Significant > 8)
            return std::nullopt;
        Value = (Value << 4U) | static_cast<std::uint32_t>(V);
    }
    // The bits are kept and the sign follows from them: FFFFFFFF gives -1.
    return static_cast<std::int32_t>(Value);
}

std::optional<std::int32_t> ParseDecimal(std::string_view Digits, bool Negative)
{
    if (Digits.empty())
        return std::nullopt;
    // Magnitude up to 2^31, which only a negative number may reach.
    constexpr std::int64_t Limit = std::int64_t{1} << 31;
    std::int64_t Magnitude = 0;
    for (const char C : Digits) {
        if (C < '0' || C > '9')
            return std::nullopt;
        Magnitude = Magnitude * 10 + (C - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        if (Magnitude > Limit)
            return std::nullopt;
    }
    // 2147483648 is valid only behind a minus sign.
    if (!Negative && Magnitude == Limit)
        return std::nullopt;
    return static_cast<std::int32_t>(Negative ? -Magnitude : Magnitude);
}

std::optional<std::int32_t> Parse(std::string_view S)
{
    while (!S.empty() && S.front() == ' ')
        S.remove_prefix(1);
    if (S.empty())
        return std::nullopt;
    if (S.front() == '$' || S.front() == 'x' || S.front() == 'X')
        return ParseHex(S.substr(1));
    // Tested before the decimal case, which would stop at the "x". A signed text such as "-$10"
    // matches neither prefix test and fails as decimal.
    if (S.size() >= 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X'))
        return ParseHex(S.substr(2));
    const bool Negative = S.front() == '-';
    if (Negative || S.front() == '+')
        S.remove_prefix(1);
    return ParseDecimal(S, Negative);
}

} // namespace

std::int32_t StrToInt(const std::string& Text)
{
    if (const auto Value = Parse(Text))
        return *Value;
    throw EConvertError("'" + Text + "' is not a valid integer value");
}

} // namespace base
