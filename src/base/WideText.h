/*
 * Converts between UTF-8 and UTF-16 in two passes, the first measuring the result and the second
 * filling a string of that size.
 */
#pragma once
// Windows only: text for the system's wide-character calls. Windows takes
// UTF-16; the program's own texts are UTF-8.

#include <windows.h>

#include <string>
#include <string_view>

namespace base {

inline std::wstring Wide(std::string_view Utf8Text)
{
    // The system call treats a length of zero as an error.
    if (Utf8Text.empty())
        return {};
    // The explicit length keeps a terminator out of the count: the two bytes of "é" give a Size of
    // 1.
    const int Size
        = ::MultiByteToWideChar(CP_UTF8, 0, Utf8Text.data(), static_cast<int>(Utf8Text.size()), nullptr, 0);
    std::wstring Text(static_cast<std::size_t>(Size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8Text.data(), static_cast<int>(Utf8Text.size()), Text.data(), Size);
    return Text;
}

inline std::string Utf8(std::wstring_view Text)
{
    if (Text.empty())
        return {};
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                           nullptr, nullptr);
    // Had measuring failed, Size would be 0 and the result empty.
    std::string Bytes(static_cast<std::size_t>(Size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Bytes.data(), Size, nullptr,
                          nullptr);
    return Bytes;
}

} // namespace base
