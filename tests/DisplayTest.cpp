// What the window shows of bytes: the display mapping, hex dumps, the log model.

#include "base/Exceptions.h"
#include "run/HexDump.h"
#include "window/ByteText.h"
#include "window/LogModel.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QSize>
#include <gtest/gtest.h>

#include <set>

namespace {

struct TShown {
    const char* Name;
    std::string Bytes;
    char16_t Shown;
};

class ByteTextTest : public ::testing::TestWithParam<TShown> {};

TEST_P(ByteTextTest, ShowsOneCharacterPerByte)
{
    const QString Text = ByteText(GetParam().Bytes);
    ASSERT_EQ(Text.size(), 1);
    EXPECT_EQ(Text.at(0).unicode(), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ByteTextTest,
    ::testing::Values(TShown{"Zero", std::string(1, '\0'), 0x2400}, TShown{"LineFeed", "\n", 0x240A},
                      TShown{"CarriageReturn", "\r", 0x240D}, TShown{"Unit", "\x1F", 0x241F},
                      TShown{"Delete", "\x7F", 0x2421}, TShown{"Blank", " ", 0x20},
                      TShown{"Tilde", "~", 0x7E}, TShown{"Euro", "\x80", 0x20AC},
                      TShown{"Undefined81", "\x81", 0x2422}, TShown{"Undefined9D", "\x9D", 0x237D},
                      TShown{"LeftQuote", "\x91", 0x2018}, TShown{"YDiaeresis", "\x9F", 0x0178},
                      TShown{"NoBreakSpace", "\xA0", 0x2423}, TShown{"EAcute", "\xE9", 0x00E9},
                      TShown{"LastByte", "\xFF", 0x00FF}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Every byte value draws, in the log's font, as ink of its own: none is
// blank or zero-width (only the blank itself has no ink), and no two share a
// character.
TEST(ByteTextTest, EveryByteValueHasAVisibleGlyphOfItsOwn)
{
    std::string All;
    for (int B = 0; B < 256; ++B)
        All += static_cast<char>(B);
    const QString Text = ByteText(All);
    ASSERT_EQ(Text.size(), 256);
    QFont Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    Font.setPixelSize(11);
    const QFontMetrics Metrics(Font);
    std::set<char16_t> Seen;
    for (int B = 0; B < 256; ++B) {
        const QChar C = Text.at(B);
        EXPECT_TRUE(Seen.insert(C.unicode()).second)
            << "byte " << B << " shares U+" << std::hex << static_cast<unsigned>(C.unicode());
        EXPECT_GT(Metrics.horizontalAdvance(C), 0) << "byte " << B;
        if (B == 0x20)
            continue;
        EXPECT_FALSE(C.isSpace()) << "byte " << B;
        EXPECT_NE(C.category(), QChar::Other_Control) << "byte " << B;
        EXPECT_NE(C.category(), QChar::Other_Format) << "byte " << B;
        EXPECT_GT(Metrics.boundingRect(C).width(), 0) << "byte " << B << " draws no ink";
    }
}

TEST(ByteTextTest, NothingIsCutAtAZeroByte)
{
    const std::string Line("12\0x <> 13", 10);
    const QString Text = ByteText(Line);
    EXPECT_EQ(Text.size(), 10);
    EXPECT_EQ(Text.mid(3).toStdString(), "x <> 13");
}

TEST(HexDumpTest, ThreeCharactersPerByte)
{
    EXPECT_EQ(HexDump("abc"), "61 62 63 ");
    EXPECT_EQ(HexDump(""), "");
    EXPECT_EQ(HexDump(std::string("\0\r\n\xFF", 4)), "00 0D 0A FF ");
}

TEST(LogModelTest, KeepsEveryLineAndItsBytes)
{
    TLogModel Log;
    std::vector<std::string> Lines;
    for (int I = 0; I < 200000; ++I)
        Lines.push_back(std::string(static_cast<std::size_t>(I % 97), static_cast<char>(I % 256)));
    Lines.emplace_back(3 * 1024 * 1024, 'L'); // longer than a storage block
    Lines.emplace_back("");
    Lines.emplace_back(std::string("a\0b", 3));
    for (const std::string& L : Lines)
        Log.Add(L);
    ASSERT_EQ(Log.Count(), Lines.size());
    ASSERT_EQ(Log.rowCount(), static_cast<int>(Lines.size()));
    for (std::size_t I = 0; I < Lines.size(); ++I)
        ASSERT_EQ(Log.Line(I), Lines[I]) << "line " << I;
    const QModelIndex Last = Log.index(static_cast<int>(Lines.size() - 1));
    EXPECT_EQ(Log.data(Last, Qt::DisplayRole).toString(), ByteText(Lines.back()));
    EXPECT_EQ(Log.data(Last, Qt::SizeHintRole).toSize().height(), TLogModel::RowHeight);
}

// Memory running out while a stamped line is stored: the line is refused, and
// the next line at that row is neither shown as stamped nor broken.
TEST(LogModelTest, ARefusedLineLeavesNothingForTheNext)
{
    TLogModel Log;
    Log.Add("[stamp] first", 8);
    const char Byte = 'x';
    // Longer than any string can be: storing it fails as memory running out does.
    const std::string_view Huge(&Byte, std::string().max_size() + 1);
    EXPECT_THROW(Log.Add(Huge, 8), base::EOutOfResources);
    ASSERT_EQ(Log.Count(), 1U);
    Log.Add(std::string("\xE9t\xE9", 3));
    EXPECT_EQ(Log.TextPrefix(1), 0U);
    EXPECT_EQ(Log.Shown(1), ByteText(std::string("\xE9t\xE9", 3)));
    EXPECT_EQ(Log.TextPrefix(0), 8U);
}

TEST(LogModelTest, AnnouncesEachAppendedRow)
{
    TLogModel Log;
    std::vector<int> Rows;
    QObject::connect(&Log, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int First, int Last) {
        EXPECT_EQ(First, Last);
        Rows.push_back(First);
    });
    Log.Add("one");
    Log.Add("two");
    EXPECT_EQ(Rows, (std::vector<int>{0, 1}));
}

} // namespace
