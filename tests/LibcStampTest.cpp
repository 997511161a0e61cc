// The companion's stamp from the C library's formats.

#include "base/LibcStamp.h"
#include "base/LogStamp.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

// Checks the stamp in two steps: LibcDateTimeText on a fixed time with hand-written formats, then
// LogStamp and LibcTimeFormats with LC_ALL set to various names. The fixed time is 9 June 2013,
// one minute and two seconds past the given hour. Day and month differ and are single digits, so a
// swapped order or lost padding shows.
std::tm At(int Hour)
{
    std::tm T{};
    // tm_year counts from 1900 and tm_mon from 0, so 5 is June.
    T.tm_year = 2013 - 1900;
    T.tm_mon = 5;
    T.tm_mday = 9;
    T.tm_hour = Hour;
    T.tm_min = 1;
    T.tm_sec = 2;
    return T;
}

TEST(LibcStamp, LaysOutTheLocalesFormats)
{
    struct TCase {
        const char* Name;
        base::TLibcTimeFormats Formats;
        int Hour;
        const char* Expected;
    };
    // "%r" stands for the third format: hour 19 gives "07:01:02 PM", hour 0 "12:01:02 AM". A "%y"
    // still comes out as four digits, and words between the time fields become colons. The first
    // and last rows differ in the trailing true alone, which turns 06/09/2013 into 2013-06-09.
    const TCase Cases[] = {
        {"C", {"%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM"}, 19, "06/09/2013 19:01:02"},
        {"en_US", {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"}, 19, "06/09/2013 07:01:02 PM"},
        {"en_US morning", {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"}, 0, "06/09/2013 12:01:02 AM"},
        {"de_DE", {"%d.%m.%Y", "%T", "", "", ""}, 7, "09.06.2013 07:01:02"},
        {"en_GB, two-digit year", {"%d/%m/%y", "%T", "%l:%M:%S %P %Z", "am", "pm"}, 7, "09/06/2013 07:01:02"},
        {"%D", {"%D", "%T", "", "", ""}, 7, "06/09/2013 07:01:02"},
        {"hours unpadded, AM/PM after", {"%F", "%l:%M:%S %p", "", "AM", "PM"}, 19, "2013-06-09 7:01:02 PM"},
        {"a '-' flag, a dot", {"%F", "%-H.%M.%S", "", "", ""}, 7, "2013-06-09 7.01.02"},
        {"words between the fields",
         {"%Y년 %m월 %d일", "%H시 %M분 %S초", "%p %I시 %M분 %S초", "오전", "오후"},
         7,
         "2013년 06월 09일 07:01:02"},
        {"AM/PM first, no space", {"%F", "%p%I:%M:%S", "", "午前", "午後"}, 19, "2013-06-09 午後07:01:02"},
        {"C: no order of its own",
         {"%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM", true},
         19,
         "2013-06-09 19:01:02"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(base::LibcDateTimeText(At(C.Hour), C.Formats), C.Expected) << C.Name;
}

// The locale the environment names; where it is not installed, the C one.
TEST(LibcStamp, FollowsTheEnvironment)
{
    // C, POSIX and C.UTF-8 order nothing: ISO 8601.
    for (const char* Neutral : {"C", "POSIX", "C.UTF-8"}) {
        ::setenv("LC_ALL", Neutral, 1);
        // regex_match must cover the whole stamp, including the space after the bracket.
        EXPECT_TRUE(std::regex_match(base::LogStamp(), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )")))
            << Neutral << ": " << base::LogStamp();
    }
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(base::LibcTimeFormats().ShortDate, "%m/%d/%y");
    EXPECT_TRUE(base::LibcTimeFormats().Neutral);
    ::unsetenv("LC_ALL");
}

} // namespace
