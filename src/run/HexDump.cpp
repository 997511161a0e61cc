/*
 * Builds the text in one pass over the bytes, high digit first.
 */
#include "HexDump.h"

std::string HexDump(const std::string& S)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Result;
    Result.reserve(S.size() * 3);
    for (const char C : S) {
        // Unsigned first: a negative char would index outside Digits.
        const auto B = static_cast<unsigned char>(C);
        Result += Digits[B >> 4U];
        Result += Digits[B & 0x0FU];
        Result += ' ';
    }
    return Result;
}
