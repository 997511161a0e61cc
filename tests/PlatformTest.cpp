// The locale stamp and the error report's box (integer text and the
// report's wording: IntTextTest.cpp).

#include "base/ErrorReport.h"
#include "base/Exceptions.h"
#include "base/IntText.h"
#include "base/LogStamp.h"
#include "window/ErrorBox.h"
#include "window/LogModel.h"
#include "window/MainUnit.h"
#include "window/runtime/LocaleStamp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <regex>
#include <unistd.h>

namespace {

struct TStampCase {
    const char* Locale;
    const char* Expected;
};

class LocaleStampTest : public ::testing::TestWithParam<TStampCase> {};

TEST_P(LocaleStampTest, WritesDateAndLongTimeAsTheLocaleDoes)
{
    const QDateTime When(QDate(2013, 6, 29), QTime(19, 11, 52));
    EXPECT_EQ(base::LocaleDateTimeText(When, QLocale(GetParam().Locale)).toStdString(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleStampTest,
    ::testing::Values(TStampCase{"en_US", "6/29/2013 7:11:52 PM"}, TStampCase{"en_GB", "29/06/2013 19:11:52"},
                      // No order of its own: ISO 8601.
                      TStampCase{"C", "2013-06-29 19:11:52"}, TStampCase{"de_DE", "29.06.2013 19:11:52"},
                      // HH 'h' mm 'min' ss 's': quoted words are units, not separators.
                      TStampCase{"fr_CA", "2013-06-29 19:11:52"},
                      // The designator first, in Hangul; the format's own 시 분 초 left out.
                      TStampCase{"ko_KR", "2013. 6. 29. \uC624\uD6C4 7:11:52"},
                      TStampCase{"zh_CN", "2013/6/29 19:11:52"},
                      // The day period first, with no blank between.
                      TStampCase{"zh_TW", "2013/6/29 \u4E0B\u5348"
                                          "7:11:52"},
                      // Arabic-Indic digits, the right-to-left marks of the date, the designator after.
                      TStampCase{"ar_EG", "\u0662\u0669\u200F/\u0666\u200F/\u0662\u0660\u0661\u0663 "
                                          "\u0667:\u0661\u0661:\u0665\u0662 \u0645"}),
    [](const auto& Info) { return std::string(Info.param.Locale); });

struct TFormatCase {
    const char* Name;
    const char* TimeFormat;
    const char* Expected;
};

class LocaleFormatTest : public ::testing::TestWithParam<TFormatCase> {};

// Formats this Qt's data may lack, on en_US's date and designators.
TEST_P(LocaleFormatTest, BuildsTheTimeFromItsParts)
{
    const QDateTime When(QDate(2013, 6, 29), QTime(19, 11, 52));
    EXPECT_EQ(base::LocaleDateTimeText(When, QLocale("en_US"), QStringLiteral("M/d/yy"),
                                       QString::fromUtf8(GetParam().TimeFormat))
                  .toStdString(),
              GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LocaleFormatTest,
    ::testing::Values(TFormatCase{"QuotedWords", "HH 'h' mm 'min' ss 's'", "6/29/2013 19:11:52"},
                      TFormatCase{"QuotedPrefix", "'kl'. HH:mm:ss", "6/29/2013 19:11:52"},
                      TFormatCase{"DesignatorFirstBracketedZone", "[t] AP h:mm:ss", "6/29/2013 PM 7:11:52"},
                      TFormatCase{"NarrowNoBreakSpace", "h:mm:ss\u202FAP t", "6/29/2013 7:11:52 PM"},
                      TFormatCase{"DotSeparatorPaddedHours", "hh.mm.ss AP", "6/29/2013 07.11.52 PM"},
                      TFormatCase{"QuoteInsideQuotes", "HH:mm:ss 'o''clock'", "6/29/2013 19:11:52"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(LocaleStampTest, MorningHoursArePaddedOnlyWhereTheLocalePadsThem)
{
    const QDateTime When(QDate(2013, 1, 5), QTime(7, 3, 4));
    EXPECT_EQ(base::LocaleDateTimeText(When, QLocale("en_US")).toStdString(), "1/5/2013 7:03:04 AM");
    EXPECT_EQ(base::LocaleDateTimeText(When, QLocale("de_DE")).toStdString(), "05.01.2013 07:03:04");
}

// Run by CTest with LC_ALL set (see tests/CMakeLists.txt): the stamp follows
// the locale the environment names.
TEST(SystemLocale, DISABLED_StampFollowsTheEnvironment)
{
    const std::map<std::string, std::string> Shapes{
        {"en_US", R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d\d:\d\d (AM|PM))"},
        {"de_DE", R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"},
        {"en_GB", R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"},
        {"ko_KR", "\\d{4}\\. \\d{1,2}\\. \\d{1,2}\\. (\uC624\uC804|\uC624\uD6C4) \\d{1,2}:\\d\\d:\\d\\d"},
    };
    const std::string Name = QLocale::system().name().toStdString();
    ASSERT_EQ(Shapes.count(Name), 1U) << "system locale " << Name;
    const std::string Text = base::NowText().toStdString();
    EXPECT_TRUE(std::regex_match(Text, std::regex(Shapes.at(Name)))) << Text;
    // The log shows the stamp as those characters, not as bytes.
    const std::string Stamp = base::LogStamp();
    TLogModel Log;
    Log.Add(Stamp + "Connected, testing...", Stamp.size());
    EXPECT_EQ(Log.Shown(0), QString::fromStdString(Stamp) + "Connected, testing...");
}

TEST(ErrorReportTest, ShowsAModalCriticalBoxTitledWithTheApplicationName)
{
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QTimer Answer; // answers the box as a user would, once it is up
    Answer.setSingleShot(true);
    QObject::connect(&Answer, &QTimer::timeout, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Title = Box->windowTitle();
        Text = Box->text();
        Icon = Box->icon();
        Buttons = Box->standardButtons();
        Box->button(QMessageBox::Ok)->click();
    });
    Answer.start(0);
    bool After = false;
    base::SetOnException(ShowErrorBox);
    base::RunHandler([] { throw base::EConvertError("'abc' is not a valid integer value"); });
    base::SetOnException(nullptr);
    After = true;
    EXPECT_TRUE(After) << "the loop goes on after the report";
    // The program file's name without its extension, as the system names it.
    std::array<char, 4096> Exe{};
    const ssize_t N = ::readlink("/proc/self/exe", Exe.data(), Exe.size() - 1);
    ASSERT_GT(N, 0);
    std::string Name(Exe.data(), static_cast<std::size_t>(N));
    Name = Name.substr(Name.rfind('/') + 1);
    Name = Name.substr(0, Name.rfind('.'));
    EXPECT_EQ(Title.toStdString(), Name);
    EXPECT_EQ(Text.toStdString(), "'abc' is not a valid integer value.");
    EXPECT_EQ(Icon, QMessageBox::Critical);
    EXPECT_EQ(Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

} // namespace
