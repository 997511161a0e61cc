/*
 * Uses the list box itself as the log's store: a line goes in as wide text and is read back from
 * the same control when it is copied. Copying takes two steps, SelectedLines to build the text and
 * CopyText to hand it to the clipboard, which the window chains together.
 */
#include "LogList.h"

#include "WideText.h"
#include "base/ByteText.h"
#include "base/Exceptions.h"

#include <cstring>
#include <vector>

namespace win32 {

void AddLogLine(HWND List, std::string_view Line, std::size_t TextBytes)
{
    const std::wstring Shown = Wide(base::ShownLine(Line, TextBytes));
    const LRESULT At = ::SendMessageW(List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Shown.c_str()));
    if (At == LB_ERR || At == LB_ERRSPACE)
        throw base::EOutOfResources("Unable to insert a line");
    // A line wider than the list can be scrolled to.
    if (HDC Context = ::GetDC(List)) {
        // A DC from GetDC starts with the system font, so the list's own font is selected for a
        // true width.
        const HGDIOBJ Old
            = ::SelectObject(Context, reinterpret_cast<HFONT>(::SendMessageW(List, WM_GETFONT, 0, 0)));
        SIZE Extent{};
        ::GetTextExtentPoint32W(Context, Shown.c_str(), static_cast<int>(Shown.size()), &Extent);
        ::SelectObject(Context, Old);
        ::ReleaseDC(List, Context);
        if (Extent.cx + 4 > ::SendMessageW(List, LB_GETHORIZONTALEXTENT, 0, 0))
            ::SendMessageW(List, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(Extent.cx + 4), 0);
    }
}

std::wstring SelectedLines(HWND List)
{
    const auto Count = static_cast<int>(::SendMessageW(List, LB_GETSELCOUNT, 0, 0));
    if (Count <= 0)
        return {};
    std::vector<int> Rows(static_cast<std::size_t>(Count));
    ::SendMessageW(List, LB_GETSELITEMS, static_cast<WPARAM>(Count), reinterpret_cast<LPARAM>(Rows.data()));
    std::wstring Text;
    for (const int Row : Rows) {
        const auto Length
            = static_cast<std::size_t>(::SendMessageW(List, LB_GETTEXTLEN, static_cast<WPARAM>(Row), 0));
        // LB_GETTEXT also writes a terminating null, hence the extra character that resize drops
        // again.
        std::wstring Line(Length + 1, L'\0');
        ::SendMessageW(List, LB_GETTEXT, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(Line.data()));
        Line.resize(Length);
        Text += Line + L"\r\n";
    }
    return Text;
}

bool CopyText(HWND Owner, const std::wstring& Text)
{
    if (::OpenClipboard(Owner) == FALSE)
        return false;
    ::EmptyClipboard();
    const std::size_t Bytes = (Text.size() + 1) * sizeof(wchar_t);
    HGLOBAL Memory = ::GlobalAlloc(GMEM_MOVEABLE, Bytes);
    bool Done = false;
    if (Memory != nullptr) {
        std::memcpy(::GlobalLock(Memory), Text.c_str(), Bytes);
        ::GlobalUnlock(Memory);
        // On success the system owns the block, so it is freed here only on failure.
        Done = ::SetClipboardData(CF_UNICODETEXT, Memory) != nullptr;
        if (!Done)
            ::GlobalFree(Memory);
    }
    ::CloseClipboard();
    return Done;
}

} // namespace win32
