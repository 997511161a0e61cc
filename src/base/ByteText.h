#pragma once
// Bytes as people are shown them (the window, the companion's output), one character each, so that nothing a
// reply holds is hidden: printable ASCII as itself, control bytes 0x00-0x1F
// and 0x7F as their Unicode control pictures (U+2400..U+241F, U+2421), and
// 0x80-0xFF as Windows-1252 shows them, except that the five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) show as the symbols U+2422, U+2424,
// U+2425, U+2426 and U+237D, the no-break space 0xA0 as U+2423 and the soft
// hyphen 0xAD as U+2010, so that every byte value has a visible glyph of its
// own. The bytes themselves are never changed; this is only for the screen.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The character byte B shows as.
char16_t ByteGlyph(unsigned char B);

// Bytes as those characters, in UTF-8: for a terminal or a report file.
std::string ByteTextUtf8(std::string_view Bytes);

// A log line as shown: its first TextBytes bytes are UTF-8 text of the
// program's own (a stamp) and stay as they are; the rest are bytes.
std::string ShownLine(std::string_view Line, std::size_t TextBytes);

} // namespace base
