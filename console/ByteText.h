#pragma once
// Bytes as the window shows them, one character each, so that nothing a
// reply holds is hidden: printable ASCII as itself, control bytes 0x00-0x1F
// and 0x7F as their Unicode control pictures (U+2400..U+241F, U+2421), and
// 0x80-0xFF as Windows-1252 shows them. The bytes themselves are never changed;
// this is only for the screen.

#include <QString>
#include <string>
#include <string_view>

QString ByteText(std::string_view Bytes);
