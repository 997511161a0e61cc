#include "ByteText.h"

#include <array>

namespace base {
namespace {

// Windows-1252 0x80-0x9F. The five bytes it leaves undefined would show as C1
// controls, which draw with no width: each gets a symbol of its own from the
// control pictures that no other byte uses.
constexpr std::array<char16_t, 32> High{0x20AC, 0x2422, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x2424, 0x017D, 0x2425,
                                        0x2426, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x237D, 0x017E, 0x0178};

// The no-break space looks like a blank; it shows as the open box, the
// usual picture of a space that is not one.
constexpr char16_t NoBreakSpace = 0x2423;
// The soft hyphen is drawn only where a line breaks, so never in a log line:
// it shows as the hyphen Windows draws for it.
constexpr char16_t SoftHyphen = 0x2010;

} // namespace

char16_t ByteGlyph(unsigned char B)
{
    if (B < 0x20)
        return static_cast<char16_t>(0x2400 + B);
    if (B == 0x7F)
        return 0x2421;
    if (B < 0x80)
        return B;
    if (B < 0xA0)
        return High[B - 0x80];
    if (B == 0xA0)
        return NoBreakSpace;
    if (B == 0xAD)
        return SoftHyphen;
    return B;
}

std::string ByteTextUtf8(std::string_view Bytes)
{
    std::string Text;
    Text.reserve(Bytes.size());
    for (const char C : Bytes) {
        const char16_t G = ByteGlyph(static_cast<unsigned char>(C));
        if (G < 0x80) {
            Text += static_cast<char>(G);
        } else if (G < 0x800) {
            Text += static_cast<char>(0xC0 | (G >> 6));
            Text += static_cast<char>(0x80 | (G & 0x3F));
        } else {
            Text += static_cast<char>(0xE0 | (G >> 12));
            Text += static_cast<char>(0x80 | ((G >> 6) & 0x3F));
            Text += static_cast<char>(0x80 | (G & 0x3F));
        }
    }
    return Text;
}

std::string ShownLine(std::string_view Line, std::size_t TextBytes)
{
    const std::size_t N = TextBytes < Line.size() ? TextBytes : Line.size();
    return std::string(Line.substr(0, N)) + ByteTextUtf8(Line.substr(N));
}

} // namespace base
