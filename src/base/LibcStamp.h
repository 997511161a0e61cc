#pragma once
// The log stamp's date and time as the C library's locale writes them, for
// the programs with no window on Linux (the companion), which read the
// user's locale as every command-line program there does: LC_ALL, LC_TIME,
// LANG, and the C locale's formats where the named locale is not installed.
//
// The same layout as the window's stamp (window/runtime/LocaleStamp.h), from strftime's
// formats: the short date (D_FMT), a two-digit year widened to four; the time
// from the locale's time format (T_FMT, with %r as T_FMT_AMPM): hours padded
// only where the format pads them (%H, %I; not %k, %l or a '-' flag), the
// punctuation between hours and minutes as the separator (':' where there is
// none or words stand there), two-digit minutes and seconds, and where the
// format has %p the AM/PM text on its side, joined by a blank where the
// format has space there. Example, glibc's en_US: "06/29/2013 07:11:52 PM".
// The C and POSIX locales name no order people read alike ("01/03/2027" is
// 1 March to most of the world): there, ISO 8601's "2027-01-03 16:50:22".

#include <ctime>
#include <string>

namespace base {

struct TLibcTimeFormats {
    std::string ShortDate; // D_FMT
    std::string Time;      // T_FMT
    std::string TimeAmPm;  // T_FMT_AMPM, for %r
    std::string Am, Pm;    // AM_STR, PM_STR
    // The locale is C or POSIX (C.UTF-8 too): no order of its own.
    bool Neutral = false;
};

std::string LibcDateTimeText(const std::tm& When, const TLibcTimeFormats& Formats);

// The formats of the locale the environment names now.
TLibcTimeFormats LibcTimeFormats();

} // namespace base
