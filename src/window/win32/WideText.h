#pragma once
// Text for the screen: Windows takes UTF-16; the program's own texts are UTF-8.

#include <windows.h>

#include <string>
#include <string_view>

namespace win32 {

inline std::wstring Wide(std::string_view Utf8)
{
    if (Utf8.empty())
        return {};
    const int Size
        = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring Text(static_cast<std::size_t>(Size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Text.data(), Size);
    return Text;
}

inline std::string Utf8(std::wstring_view Text)
{
    if (Text.empty())
        return {};
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string Bytes(static_cast<std::size_t>(Size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Bytes.data(), Size, nullptr,
                          nullptr);
    return Bytes;
}

// A control's text, as UTF-8.
inline std::string WindowText(HWND Window)
{
    std::wstring Text(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
    Text.resize(
        static_cast<std::size_t>(::GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()))));
    return Utf8(Text);
}

} // namespace win32
