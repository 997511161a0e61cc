/*
 * Builds the bracketed date and time that starts a log line, from format strings the C library
 * supplies. LogStamp takes the local time, LibcTimeFormats fetches the strings, and
 * LibcDateTimeText joins the two halves. The date goes through strftime after its year is widened,
 * while the time is put together by hand in TimeText, which only reads the format's directives to
 * learn the layout. Both halves rest on the parser Directives, and nothing is kept between calls.
 */
#include "LibcStamp.h"

#include "LogStamp.h"

#include <array>
#include <cctype>
#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace base {
namespace {

struct TDirective {
    char Conversion = 0; // 0 for literal text
    std::string Text;    // the literal, or the whole directive
    char Flag = 0;       // '-', '_', '0', '^', '#' or none
};

// A format as directives and literal text; %E and %O modifiers dropped.
std::vector<TDirective> Directives(const std::string& Format)
{
    std::vector<TDirective> Out;
    for (std::size_t I = 0; I < Format.size();) {
        if (Format[I] != '%' || I + 1 >= Format.size()) {
            // Neighbouring literal characters collect in one element, so "%H:%M" gives three: %H,
            // ":" and %M. A lone "%" at the end counts as literal too.
            if (Out.empty() || Out.back().Conversion != 0)
                Out.push_back({});
            Out.back().Text += Format[I++];
            continue;
        }
        std::size_t J = I + 1;
        char Flag = 0;
        while (J < Format.size() && std::string_view("-_0^#").find(Format[J]) != std::string_view::npos)
            Flag = Format[J++];
        while (J < Format.size() && std::isdigit(static_cast<unsigned char>(Format[J])) != 0)
            ++J; // a width
        if (J < Format.size() && (Format[J] == 'E' || Format[J] == 'O'))
            ++J;
        // A directive that ends before its conversion letter is left out of the result.
        if (J >= Format.size())
            break;
        // Text keeps flag, width and modifier, so an untouched directive reaches strftime as the
        // locale wrote it; "%Ey" has Conversion 'y' but Text "%Ey".
        Out.push_back({Format[J], Format.substr(I, J + 1 - I), Flag});
        I = J + 1;
    }
    return Out;
}

// The time format with its shorthands spelled out.
std::string Expanded(const std::string& Format, const TLibcTimeFormats& Formats, int Depth = 0)
{
    std::string Out;
    for (const TDirective& D : Directives(Format)) {
        // Depth lets %r open only once: a %r inside TimeAmPm stays as it is, which keeps the
        // recursion finite.
        if (D.Conversion == 'r' && Depth == 0)
            Out += Expanded(Formats.TimeAmPm.empty() ? "%I:%M:%S %p" : Formats.TimeAmPm, Formats, 1);
        else if (D.Conversion == 'T')
            Out += "%H:%M:%S";
        else if (D.Conversion == 'R')
            Out += "%H:%M";
        else
            Out += D.Text;
    }
    return Out;
}

std::string TwoDigits(int Value)
{
    // Right only for 0 to 99, which the hour, minute and second of a valid tm satisfy.
    return {static_cast<char>('0' + Value / 10), static_cast<char>('0' + Value % 10)};
}

std::string TimeText(const std::tm& When, const TLibcTimeFormats& Formats)
{
    const std::vector<TDirective> T = Directives(Expanded(Formats.Time, Formats));
    // Positions in T, with -1 for absent; the first directive of each kind counts.
    std::ptrdiff_t Hour = -1;
    std::ptrdiff_t Minute = -1;
    std::ptrdiff_t Second = -1;
    std::ptrdiff_t AmPm = -1;
    for (std::size_t I = 0; I < T.size(); ++I) {
        const auto At = static_cast<std::ptrdiff_t>(I);
        switch (T[I].Conversion) {
        case 'H':
        case 'k':
        case 'I':
        case 'l':
            if (Hour < 0)
                Hour = At;
            break;
        case 'M':
            if (Minute < 0)
                Minute = At;
            break;
        case 'S':
            if (Second < 0)
                Second = At;
            break;
        case 'p':
        case 'P':
            if (AmPm < 0)
                AmPm = At;
            break;
        default: break;
        }
    }
    // The literal text between two directives, and whether another directive came between.
    const auto Between = [&T](std::ptrdiff_t From, std::ptrdiff_t To, bool& Interrupted) {
        std::string Text;
        for (std::ptrdiff_t I = From + 1; I < To; ++I) {
            const TDirective& D = T[static_cast<std::size_t>(I)];
            if (D.Conversion == 0)
                Text += D.Text;
            else
                Interrupted = true;
        }
        return Text;
    };

    bool Words = false;
    std::string Separator;
    // Blanks are left out of the separator, so "%H : %M" still gives ":". A directive between hour
    // and minute sets Words, just as letters do.
    if (Hour >= 0 && Minute > Hour)
        for (const char C : Between(Hour, Minute, Words)) {
            const auto U = static_cast<unsigned char>(C);
            if (U >= 0x80 || std::isalnum(U) != 0)
                Words = true; // units such as "h" or "시", not a separator
            else if (std::isspace(U) == 0)
                Separator += C;
        }
    if (Separator.empty() || Words)
        Separator = ":";

    const char HourKind = Hour >= 0 ? T[static_cast<std::size_t>(Hour)].Conversion : 'H';
    const char HourFlag = Hour >= 0 ? T[static_cast<std::size_t>(Hour)].Flag : 0;
    // A format with %p beside %H or %k keeps the 24-hour clock and shows no designator.
    const bool TwelveHour = AmPm >= 0 && (HourKind == 'I' || HourKind == 'l');
    const bool PadHour
        = HourFlag == '0' || (HourFlag != '-' && HourFlag != '_' && (HourKind == 'H' || HourKind == 'I'));
    int H = When.tm_hour;
    // Hour 0 and hour 12 both show as 12, and 19 as 7.
    if (TwelveHour)
        H = H % 12 == 0 ? 12 : H % 12;
    std::string Text = (PadHour || H >= 10 ? TwoDigits(H) : std::to_string(H)) + Separator
                     + TwoDigits(When.tm_min) + Separator + TwoDigits(When.tm_sec);
    if (!TwelveHour)
        return Text;
    const std::string& Designator = When.tm_hour < 12 ? Formats.Am : Formats.Pm;
    if (Designator.empty())
        return Text;
    // Keeps just the white space of a gap, each character as a plain blank.
    const auto Join = [](const std::string& Gap) {
        std::string Out;
        for (const char C : Gap)
            if (std::isspace(static_cast<unsigned char>(C)) != 0)
                Out += ' ';
        return Out;
    };
    bool Interrupted = false;
    // With "%p %I:%M:%S", 19:11:52 becomes "PM 07:11:52". Hour is at least 0 here, since
    // TwelveHour needs an hour directive.
    if (AmPm < Hour)
        return Designator + Join(Between(AmPm, Hour, Interrupted)) + Text;
    const std::ptrdiff_t Last = Second >= 0 ? Second : (Minute >= 0 ? Minute : Hour);
    return Text + Join(Between(Last, AmPm, Interrupted)) + Designator;
}

// The short date format with its two-digit years widened to four.
std::string FourDigitYear(const std::string& Format)
{
    std::string Out;
    for (const TDirective& D : Directives(Format)) {
        if (D.Conversion == 'y')
            Out += "%Y";
        else if (D.Conversion == 'D')
            Out += "%m/%d/%Y";
        else
            Out += D.Text;
    }
    return Out;
}

} // namespace

std::string LibcDateTimeText(const std::tm& When, const TLibcTimeFormats& Formats)
{
    std::array<char, 256> Date{};
    if (Formats.Neutral) {
        const std::size_t Length = std::strftime(Date.data(), Date.size(), "%Y-%m-%d %H:%M:%S", &When);
        // The length comes from strftime, which returns 0 when the text does not fit.
        return {Date.data(), Length};
    }
    const std::string Format = FourDigitYear(Formats.ShortDate.empty() ? "%m/%d/%y" : Formats.ShortDate);
    const std::size_t Length = std::strftime(Date.data(), Date.size(), Format.c_str(), &When);
    return std::string(Date.data(), Length) + " " + TimeText(When, Formats);
}

TLibcTimeFormats LibcTimeFormats()
{
    // The empty name makes newlocale read the environment, and the program's own locale stays
    // unchanged.
    locale_t Locale = ::newlocale(LC_TIME_MASK, "", nullptr);
    if (Locale == nullptr)
        Locale = ::newlocale(LC_TIME_MASK, "C", nullptr);
    TLibcTimeFormats Formats;
    // Empty formats still give a stamp: the date falls back to "%m/%d/%y" with a wide year, the
    // time to 24 hours with colons, as in "06/29/2013 19:11:52".
    if (Locale == nullptr)
        return Formats;
    // The strings must be copied before freelocale, because nl_langinfo_l's pointers may not
    // outlive the locale.
    Formats = {::nl_langinfo_l(D_FMT, Locale), ::nl_langinfo_l(T_FMT, Locale),
               ::nl_langinfo_l(T_FMT_AMPM, Locale), ::nl_langinfo_l(AM_STR, Locale),
               ::nl_langinfo_l(PM_STR, Locale)};
    const std::string Name = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), Locale);
    Formats.Neutral = Name == "C" || Name == "POSIX" || Name.rfind("C.", 0) == 0;
    ::freelocale(Locale);
    return Formats;
}

// Read afresh for each stamp, so a changed environment shows in the next one.
std::string LogStamp()
{
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    ::localtime_r(&Now, &Local);
    return "[" + LibcDateTimeText(Local, LibcTimeFormats()) + "] ";
}

} // namespace base
