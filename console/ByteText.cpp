/*
 * Turns bytes into text of exactly as many characters, choosing each character by the range its
 * byte falls in.
 */
#include "ByteText.h"

#include <array>

namespace {

// Windows-1252 0x80-0x9F; the five bytes it leaves undefined show as the C1 code.
constexpr std::array<char16_t, 32> High{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t CharOf(unsigned char B)
{
    // The tests run upwards, each relying on those before it: 0x0A gives U+240A, and 0x92 reads
    // High[18], U+2019.
    if (B < 0x20)
        return static_cast<char16_t>(0x2400 + B);
    if (B == 0x7F)
        return 0x2421;
    if (B < 0x80)
        return B;
    if (B < 0xA0)
        return High[B - 0x80];
    return B;
}

} // namespace

QString ByteText(std::string_view Bytes)
{
    // Can start uninitialized because the loop writes every character.
    QString Text(static_cast<qsizetype>(Bytes.size()), Qt::Uninitialized);
    QChar* Out = Text.data();
    for (const char C : Bytes)
        *Out++ = QChar(CharOf(static_cast<unsigned char>(C)));
    return Text;
}
