// The error report on Windows: MessageBox with a stop icon and an OK button,
// captioned with the application's title (the program file's name without
// its extension), owned by the active window so that it stays in front.

#include "window/ErrorBox.h"

#include "WideText.h"
#include "base/ErrorReport.h"

#include <windows.h>

namespace {

std::wstring ApplicationTitle()
{
    wchar_t Path[MAX_PATH] = {};
    const DWORD Length = ::GetModuleFileNameW(nullptr, Path, MAX_PATH);
    std::wstring Name(Path, Length);
    if (const auto Slash = Name.find_last_of(L"\\/"); Slash != std::wstring::npos)
        Name.erase(0, Slash + 1);
    if (const auto Dot = Name.rfind(L'.'); Dot != std::wstring::npos && Dot > 0)
        Name.erase(Dot);
    return Name;
}

} // namespace

void ShowErrorBox(const std::string& Message)
{
    ::MessageBoxW(::GetActiveWindow(), win32::Wide(base::ReportText(Message)).c_str(),
                  ApplicationTitle().c_str(), MB_OK | MB_ICONSTOP);
}
