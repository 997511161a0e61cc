#pragma once
// TBytePattern: the bytes a bare-wire test sends. Byte N of the stream comes
// from the seed and N alone, so a stream of any length needs no memory and
// any stretch of it can be had again to check what came back.

#include <cstddef>
#include <cstdint>

namespace cable {

class TBytePattern {
public:
    // Bytes fit DataBits (5 to 8); with AvoidXonXoff none is XON or XOFF,
    // which software flow control would take out of the stream.
    TBytePattern(std::uint64_t Seed, int DataBits, bool AvoidXonXoff);

    [[nodiscard]] std::uint8_t At(std::uint64_t Offset) const;
    void Fill(std::uint64_t Offset, std::uint8_t* Out, std::size_t Size) const;
    [[nodiscard]] int DataBits() const { return FDataBits; }

private:
    [[nodiscard]] std::uint8_t Shape(std::uint8_t Byte) const;

    std::uint64_t FSeed;
    int FDataBits;
    std::uint8_t FMask;
    bool FAvoidXonXoff;
};

} // namespace cable
