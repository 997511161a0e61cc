#pragma once
// Text for the screen: the conversions of base/WideText.h, and a control's text.

#include "base/WideText.h"

#include <windows.h>

#include <string>

namespace win32 {

using base::Utf8;
using base::Wide;

// A control's text, as UTF-8.
inline std::string WindowText(HWND Window)
{
    std::wstring Text(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
    Text.resize(
        static_cast<std::size_t>(::GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()))));
    return Utf8(Text);
}

} // namespace win32
