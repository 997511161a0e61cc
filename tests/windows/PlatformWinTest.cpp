// The Windows platform pieces: the tick timer on SetTimer, the log stamp from
// the user's settings, where a COM number leads, which names are one device,
// a path as the companion writes it for the terminal.

#include "Pump.h"
#include "base/LogStamp.h"
#include "base/TickTimer.h"
#include "cli/TermText.h"
#include "portnames/PortChoice.h"
#include "portnames/PortNames.h"
#include "serial/OpenResult.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

TEST(TickTimerWin32, TicksOnlyWhileEnabledWithAHandler)
{
    base::TTimer Timer;
    Timer.SetEnabled(false);
    Timer.SetInterval(20);
    int Ticks = 0;
    Timer.SetOnTimer([&Ticks] { ++Ticks; });
    wintest::PumpFor(120);
    EXPECT_EQ(Ticks, 0);
    Timer.SetEnabled(true);
    EXPECT_TRUE(wintest::PumpUntil([&Ticks] { return Ticks >= 3; }, 2000));
    Timer.SetEnabled(false);
    const int Stopped = Ticks;
    wintest::PumpFor(120);
    EXPECT_EQ(Ticks, Stopped);
}

// Expirations missed while the thread was busy give one tick, not a burst.
TEST(TickTimerWin32, ABusyThreadGetsOneTickForManyExpirations)
{
    base::TTimer Timer;
    Timer.SetInterval(15);
    int Ticks = 0;
    Timer.SetOnTimer([&Ticks] { ++Ticks; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    wintest::PumpFor(8);
    EXPECT_EQ(Ticks, 1);
}

// Assigning the interval it has changes nothing; a different one, or the
// handler again, restarts the countdown from that moment.
TEST(TickTimerWin32, OnlyARealChangeRestartsTheCountdown)
{
    base::TTimer Timer;
    Timer.SetInterval(300);
    TClock::time_point Fired{};
    Timer.SetOnTimer([&Fired, &Timer] {
        Fired = TClock::now();
        Timer.SetEnabled(false);
    });
    const auto Start = TClock::now();
    wintest::PumpFor(150);
    Timer.SetInterval(300); // the same: no restart
    ASSERT_TRUE(wintest::PumpUntil([&Fired] { return Fired != TClock::time_point{}; }, 2000));
    EXPECT_LT(Fired - Start, std::chrono::milliseconds(420));

    Fired = {};
    Timer.SetEnabled(true);
    const auto Again = TClock::now();
    wintest::PumpFor(150);
    Timer.SetOnTimer([&Fired, &Timer] {
        Fired = TClock::now();
        Timer.SetEnabled(false);
    }); // the handler again: a restart
    ASSERT_TRUE(wintest::PumpUntil([&Fired] { return Fired != TClock::time_point{}; }, 2000));
    EXPECT_GE(Fired - Again, std::chrono::milliseconds(420));
}

TEST(LogStampWin32, DateAndTimeAsTheUsersSettingsWriteThem)
{
    // Wine's prefix is English (United States): M/d/yyyy, h:mm:ss and AM/PM after.
    const std::string Stamp = base::LogStamp();
    EXPECT_TRUE(std::regex_match(Stamp, std::regex(R"(\[\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d\d:\d\d [AP]M\] )")))
        << Stamp;
}

// The user's settings as they are now, not as they were at start: a change
// made in the control panel (here through SetLocaleInfo, as it makes it) is
// in the next stamp. The settings are put back however the test ends.
class TUserSetting {
public:
    TUserSetting(LCTYPE What, const wchar_t* Value) : FWhat(What)
    {
        wchar_t Old[96] = {};
        ::GetLocaleInfoW(LOCALE_USER_DEFAULT, What, Old, 96);
        FOld = Old;
        FSet = ::SetLocaleInfoW(LOCALE_USER_DEFAULT, What, Value) != FALSE;
    }
    TUserSetting(const TUserSetting&) = delete;
    TUserSetting& operator=(const TUserSetting&) = delete;
    ~TUserSetting() { ::SetLocaleInfoW(LOCALE_USER_DEFAULT, FWhat, FOld.c_str()); }
    [[nodiscard]] bool Set() const { return FSet; }

private:
    LCTYPE FWhat;
    std::wstring FOld;
    bool FSet = false;
};

TEST(LogStampWin32, FollowsAChangeOfTheUsersSettings)
{
    {
        // The long time format: Windows derives the separator, the 24-hour
        // clock and the hours' leading zero from it.
        const TUserSetting Format(LOCALE_STIMEFORMAT, L"HH.mm.ss");
        ASSERT_TRUE(Format.Set());
        const std::string Stamp = base::LogStamp();
        EXPECT_TRUE(std::regex_match(Stamp, std::regex(R"(\[\S+ \d\d\.\d\d\.\d\d\] )"))) << Stamp;
    }
    EXPECT_TRUE(std::regex_match(base::LogStamp(), std::regex(R"(\[\S+ \d{1,2}:\d\d:\d\d [AP]M\] )")));
}

// Paths as Windows writes them; still no control byte reaches the terminal
// and no escape can be forged.
TEST(TerminalTextWin32, BackslashesStayAsWindowsWritesThem)
{
    const std::pair<const char*, const char*> Cases[] = {
        {R"(\\.\COM9)", R"(\\.\COM9)"},
        {R"(\Device\Serial6)", R"(\Device\Serial6)"},
        {R"(C:\new\x41)", R"(C:\x5cnew\x5cx41)"},
        {"a\001b\nc", R"(a\x01b\nc)"},
        {R"(end\)", R"(end\)"},
    };
    for (const auto& [Text, Shown] : Cases)
        EXPECT_EQ(TerminalText(Text), Shown) << Text;
}

TEST(PortNamesWin32, AComNumberIsTheComDeviceItself)
{
    EXPECT_EQ(portnames::ComRoute(9).Path, "\\\\.\\COM9");
    EXPECT_EQ(portnames::ComRoute(12).Path, "\\\\.\\COM12");
    EXPECT_EQ(portnames::ComRoute(0).Path, "\\\\.\\COM0");
    // 265 opens COM9; the log's name keeps the number as parsed.
    const portnames::TPortChoice Choice = portnames::ComChoice(265);
    EXPECT_EQ(Choice.Path, "\\\\.\\COM9");
    EXPECT_EQ(Choice.Name, "COM265");
    EXPECT_EQ(portnames::PortChoiceOf("\\\\.\\COM3").Path, "\\\\.\\COM3");
    EXPECT_EQ(portnames::PortChoiceOf(" $A").Path, "\\\\.\\COM10");
    EXPECT_TRUE(serial::SameDevice("\\\\.\\COM9", "\\\\.\\com9"));
    EXPECT_FALSE(serial::SameDevice("\\\\.\\COM9", "\\\\.\\COM19"));
}

} // namespace
