#pragma once
// Bytes as the window shows them, one character each, so that nothing a
// reply holds is hidden: printable ASCII as itself, control bytes 0x00-0x1F
// and 0x7F as their Unicode control pictures (U+2400..U+241F, U+2421), and
// 0x80-0xFF as Windows-1252 shows them, except that the five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) show as the symbols U+2422, U+2424,
// U+2425, U+2426 and U+237D, the no-break space 0xA0 as U+2423 and the soft
// hyphen 0xAD as U+2010, so that every byte value has a visible glyph of its
// own. The bytes themselves are never changed; this is only for the screen.

#include <QString>
#include <string>
#include <string_view>

QString ByteText(std::string_view Bytes);
