#include "Numbers.h"

#include <charconv>

namespace {

template <typename... TFormat>
std::string Chars(double Value, TFormat... Format)
{
    // Room for any double in fixed notation (309 digits) and its decimals.
    char Text[400];
    const auto [End, Error] = std::to_chars(Text, Text + sizeof Text, Value, Format...);
    return Error == std::errc{} ? std::string(Text, End) : std::string("nan");
}

} // namespace

std::string Fixed(double Value, int Decimals) { return Chars(Value, std::chars_format::fixed, Decimals); }

std::string PlainNumber(double Value) { return Chars(Value, std::chars_format::fixed); }
