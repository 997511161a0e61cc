#include "BytePattern.h"

namespace cable {
namespace {

// SplitMix64: every output bit depends on every input bit, so neighbouring
// words share nothing a slipped byte could line up with.
std::uint64_t Mix(std::uint64_t X)
{
    X += 0x9E3779B97F4A7C15ULL;
    X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
    X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
    return X ^ (X >> 31);
}

constexpr std::uint8_t Xon = 0x11;
constexpr std::uint8_t Xoff = 0x13;

} // namespace

TBytePattern::TBytePattern(std::uint64_t Seed, int DataBits, bool AvoidXonXoff)
    : FSeed(Mix(Seed)), FDataBits(DataBits < 5   ? 5
                                  : DataBits > 8 ? 8
                                                 : DataBits),
      FMask(static_cast<std::uint8_t>((1U << FDataBits) - 1U)), FAvoidXonXoff(AvoidXonXoff)
{
}

std::uint8_t TBytePattern::Shape(std::uint8_t Byte) const
{
    Byte &= FMask;
    // Moved, not dropped, so that every offset still has a byte of its own.
    if (FAvoidXonXoff && (Byte == Xon || Byte == Xoff))
        Byte = static_cast<std::uint8_t>((Byte ^ 0x04U) & FMask);
    return Byte;
}

std::uint8_t TBytePattern::At(std::uint64_t Offset) const
{
    const std::uint64_t Word = Mix(FSeed ^ (Offset / 8));
    return Shape(static_cast<std::uint8_t>(Word >> (8 * (Offset % 8))));
}

void TBytePattern::Fill(std::uint64_t Offset, std::uint8_t* Out, std::size_t Size) const
{
    std::size_t I = 0;
    // Whole words of full bytes need no shaping: eight at a time.
    if (FDataBits == 8 && !FAvoidXonXoff) {
        for (; I < Size && (Offset + I) % 8 != 0; ++I)
            Out[I] = At(Offset + I);
        for (; I + 8 <= Size; I += 8) {
            const std::uint64_t Word = Mix(FSeed ^ ((Offset + I) / 8));
            for (int K = 0; K < 8; ++K)
                Out[I + static_cast<std::size_t>(K)] = static_cast<std::uint8_t>(Word >> (8 * K));
        }
    }
    while (I < Size) {
        const std::uint64_t At = Offset + I;
        std::uint64_t Word = Mix(FSeed ^ (At / 8)) >> (8 * (At % 8));
        for (auto K = At % 8; K < 8 && I < Size; ++K, ++I, Word >>= 8)
            Out[I] = Shape(static_cast<std::uint8_t>(Word));
    }
}

} // namespace cable
