// The log stamp on Windows, from the user's settings as Windows keeps them:
// the short date format, the time separator, whether hours take a leading
// zero, the 12- or 24-hour clock and the AM/PM designators and their side.
// Nothing is kept between stamps, so a change the user makes in the control
// panel shows in the next one.

#include "LogStamp.h"

#include "WideText.h"

#include <windows.h>

#include <array>
#include <string>

namespace base {
namespace {

std::wstring LocaleText(LCTYPE What)
{
    std::array<wchar_t, 96> Text{};
    const int Length
        = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, What, Text.data(), static_cast<int>(Text.size()));
    return Length > 1 ? std::wstring(Text.data(), static_cast<std::size_t>(Length - 1)) : std::wstring();
}

std::wstring TwoDigits(unsigned Value)
{
    return std::wstring(1, static_cast<wchar_t>(L'0' + Value / 10)) + static_cast<wchar_t>(L'0' + Value % 10);
}

} // namespace

std::string LogStamp()
{
    SYSTEMTIME Now{};
    ::GetLocalTime(&Now);
    std::array<wchar_t, 96> Date{};
    if (::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &Now, nullptr, Date.data(),
                          static_cast<int>(Date.size()), nullptr)
        == 0)
        Date[0] = L'\0';

    const bool TwelveHours = LocaleText(LOCALE_ITIME) != L"1";
    const bool LeadingZero = LocaleText(LOCALE_ITLZERO) == L"1";
    std::wstring Separator = LocaleText(LOCALE_STIME);
    if (Separator.empty())
        Separator = L":";
    unsigned Hour = Now.wHour;
    if (TwelveHours)
        Hour = Hour % 12 == 0 ? 12 : Hour % 12;
    std::wstring Time = (LeadingZero || Hour >= 10) ? TwoDigits(Hour) : std::to_wstring(Hour);
    Time += Separator + TwoDigits(Now.wMinute) + Separator + TwoDigits(Now.wSecond);
    if (TwelveHours) {
        const std::wstring Designator = LocaleText(Now.wHour < 12 ? LOCALE_S1159 : LOCALE_S2359);
        if (!Designator.empty())
            Time = LocaleText(LOCALE_ITIMEMARKPOSN) == L"1" ? Designator + L" " + Time
                                                            : Time + L" " + Designator;
    }
    return "[" + Utf8(Date.data()) + " " + Utf8(Time) + "] ";
}

} // namespace base
