#pragma once
// The log in the list box MainList: each line as its glyphs (a stamp as the
// text it is, the rest one glyph a byte), appended, never trimmed.

#include <windows.h>

#include <string>
#include <string_view>

namespace win32 {

// Appends Line (its first TextBytes bytes UTF-8 of the program's own). A
// list box that cannot take another line raises EOutOfResources("Unable to
// insert a line"), as a full list box of the design does.
void AddLogLine(HWND List, std::string_view Line, std::size_t TextBytes);

// The selected lines as shown, each ended by CR LF, as the clipboard takes text.
std::wstring SelectedLines(HWND List);

// Puts Text on the clipboard; false when the clipboard would not take it.
bool CopyText(HWND Owner, const std::wstring& Text);

} // namespace win32
