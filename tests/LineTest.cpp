// The line format: the termios settings computed from ours and read back,
// and what the port does with them on hardware that keeps them (a UART
// played over a real pty), on a pty itself, and at close.

#include "port/Com.h"
#include "serial/ArbitraryRate.h"
#include "serial/LineFormat.h"
#include "serial/LineTermios.h"
#include "serial/LocalDevice.h"
#include "support/PtyPorts.h"
#include "support/UartDriver.h"
#include "testkit/EventLoop.h"

#include <gtest/gtest.h>

#include <tuple>

#include <sys/ioctl.h>

#include <linux/serial.h>
#include <termios.h>

using namespace std::chrono_literals;
using serial::TLineSettings;
using serial::TParity;
using serial::TStopBits;
using testsupport::Spin;
using testsupport::WaitUntil;

namespace {

constexpr unsigned PortNo = 7;

TLineSettings Line(int Rate, int Bits, TParity Parity, TStopBits Stop = TStopBits::One)
{
    TLineSettings S;
    S.BaudRate = Rate;
    S.ByteSize = Bits;
    S.Parity = Parity;
    S.StopBits = Stop;
    return S;
}

// A termios as an earlier program may have left the port: cooked, XON/XOFF,
// and the given format.
termios LeftOver(tcflag_t Format)
{
    termios T{};
    T.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | INPCK | PARMRK | IGNPAR | BRKINT;
    T.c_oflag = OPOST | ONLCR;
    T.c_lflag = ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN;
    T.c_cflag = Format | HUPCL | CRTSCTS;
    cfsetispeed(&T, B115200);
    cfsetospeed(&T, B115200);
    return T;
}

struct TFormatRow {
    const char* Name;
    tcflag_t Before;
    TLineSettings Asked;
    tcflag_t After; // CSIZE, PARENB, PARODD, CMSPAR and CSTOPB afterwards
};

class LineFormat : public ::testing::TestWithParam<TFormatRow> {};

TEST_P(LineFormat, TakesExactlyTheAskedFormatAndReadsItBack)
{
    const TFormatRow& Row = GetParam();
    termios T = serial::RawTermios(LeftOver(Row.Before));
    ASSERT_TRUE(serial::ApplyLineSettings(T, Row.Asked));
    EXPECT_EQ(T.c_cflag & testsupport::TUartDriver::FormatBits, Row.After);
    EXPECT_EQ(cfgetospeed(&T), cfgetispeed(&T));
    TLineSettings Read = serial::LineSettingsOf(T);
    EXPECT_EQ(Read.Flow, serial::TFlow::RtsCts);
    Read.Flow = serial::TFlow::AsFound;
    EXPECT_TRUE(Read == Row.Asked);
    // Only the format changes: hardware flow control and hang-up stay as found.
    EXPECT_EQ(T.c_cflag & (CRTSCTS | HUPCL), CRTSCTS | HUPCL);
}

// Flow control, where a format names it, is set both ways; as found, software
// flow control stays off (0x11 and 0x13 are data) and hardware flow as it was.
TEST(LineFlow, IsSetAsNamedAndReadBack)
{
    using serial::TFlow;
    const std::tuple<TFlow, tcflag_t, tcflag_t, TFlow> Rows[] = {
        {TFlow::None, 0, 0, TFlow::None},
        {TFlow::RtsCts, CRTSCTS, 0, TFlow::RtsCts},
        {TFlow::XonXoff, 0, IXON | IXOFF, TFlow::XonXoff},
        {TFlow::AsFound, CRTSCTS, 0, TFlow::RtsCts},
    };
    for (const auto& [Flow, Hardware, Software, Read] : Rows) {
        termios T = serial::RawTermios(LeftOver(CS8 | CRTSCTS));
        TLineSettings S = Line(115200, 8, TParity::None);
        S.Flow = Flow;
        ASSERT_TRUE(serial::ApplyLineSettings(T, S));
        EXPECT_EQ(T.c_cflag & CRTSCTS, Hardware) << static_cast<int>(Flow);
        EXPECT_EQ(T.c_iflag & (IXON | IXOFF), Software) << static_cast<int>(Flow);
        EXPECT_EQ(serial::LineSettingsOf(T).Flow, Read) << static_cast<int>(Flow);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LineFormat,
    ::testing::Values(
        TFormatRow{"SevenEvenFrom8N1", CS8, Line(9600, 7, TParity::Even), CS7 | PARENB},
        TFormatRow{"SevenEvenFromOdd", CS7 | PARENB | PARODD, Line(19200, 7, TParity::Even), CS7 | PARENB},
        TFormatRow{"SevenEvenFromMark", CS7 | PARENB | PARODD | CMSPAR, Line(19200, 7, TParity::Even),
                   CS7 | PARENB},
        TFormatRow{"SevenEvenFromSpace", CS8 | PARENB | CMSPAR | CSTOPB, Line(19200, 7, TParity::Even),
                   CS7 | PARENB},
        TFormatRow{"EightNoneFrom7E1", CS7 | PARENB, Line(9600, 8, TParity::None), CS8},
        TFormatRow{"Odd", CS8, Line(9600, 7, TParity::Odd), CS7 | PARENB | PARODD},
        TFormatRow{"Mark", CS8, Line(9600, 7, TParity::Mark), CS7 | PARENB | PARODD | CMSPAR},
        TFormatRow{"Space", CS8, Line(9600, 7, TParity::Space), CS7 | PARENB | CMSPAR},
        TFormatRow{"TwoStopBits", CS8, Line(9600, 8, TParity::None, TStopBits::Two), CS8 | CSTOPB}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(LineFormat, SpaceAndMarkParityAreNotReportedAsEvenOrOdd)
{
    termios T{};
    T.c_cflag = CS7 | PARENB | CMSPAR;
    EXPECT_EQ(serial::LineSettingsOf(T).Parity, TParity::Space);
    T.c_cflag = CS7 | PARENB | CMSPAR | PARODD;
    EXPECT_EQ(serial::LineSettingsOf(T).Parity, TParity::Mark);
}

TEST(LineFormat, EveryRateOfTheTableRoundTripsAndOthersAreRefused)
{
    for (const int Rate :
         {50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
          2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
          576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000}) {
        termios T{};
        ASSERT_TRUE(serial::ApplyLineSettings(T, Line(Rate, 7, TParity::Even))) << Rate;
        EXPECT_EQ(serial::LineSettingsOf(T).BaudRate, Rate);
    }
    termios T{};
    cfsetospeed(&T, B9600);
    const termios Before = T;
    EXPECT_FALSE(serial::ApplyLineSettings(T, Line(12345, 7, TParity::Even)));
    EXPECT_EQ(T.c_cflag, Before.c_cflag);
}

// The notation people write a format in, both ways.
TEST(LineFormatText, ParsesTheFormsPeopleWriteAndWritesThemBack)
{
    const std::pair<const char*, const char*> Good[] = {
        {"115200,8N1", "115200,8N1"},
        {"9600,7E1,rtscts", "9600,7E1,rtscts"},
        {"19200,7O2", "19200,7O2"},
        {"300,5M1", "300,5M1"},
        {"1200,6S2,xonxoff", "1200,6S2,xonxoff"},
        {"57600,8n1,NONE", "57600,8N1"},
        {"250000,8e1,RtsCts", "250000,8E1,rtscts"},
    };
    for (const auto& [Text, Back] : Good) {
        const auto S = serial::ParseLineFormat(Text);
        ASSERT_TRUE(S) << Text;
        EXPECT_EQ(serial::LineFormatText(*S), Back);
    }
    for (const char* Bad :
         {"", "115200", "115200,", ",8N1", "115200,4N1", "115200,9N1", "115200,8X1", "115200,8N0",
          "115200,8N3", "115200,8N1,", "115200,8N1,dtr", "0,8N1", "-1,8N1", "+9600,8N1", " 9600,8N1",
          "0x10,8N1", "1000000000,8N1", "9600,8N1,none,x", "9600;8N1"})
        EXPECT_FALSE(serial::ParseLineFormat(Bad)) << '"' << Bad << '"';
    EXPECT_EQ(serial::LineFormatText(serial::TestLine()), "19200,7E1");
}

// What a driver held against what was asked: the rate within 2 %, all else exactly.
TEST(LineFormatText, SaysWhatTheDriverDidNotTake)
{
    const auto Asked = *serial::ParseLineFormat("115200,7E1,rtscts");
    const auto Held = [&Asked](auto Change) {
        TLineSettings H = Asked;
        Change(H);
        return serial::LineNotTaken(Asked, H);
    };
    EXPECT_EQ(Held([](TLineSettings&) {}), "");
    EXPECT_EQ(Held([](TLineSettings& H) { H.BaudRate = 117504; }), "") << "2 % off is taken";
    EXPECT_EQ(Held([](TLineSettings& H) { H.BaudRate = 117505; }), "it holds 117505 baud");
    EXPECT_EQ(Held([](TLineSettings& H) { H.BaudRate = 0; }), "it holds no rate it can say");
    EXPECT_EQ(Held([](TLineSettings& H) {
                  H.ByteSize = 8;
                  H.Parity = TParity::None;
              }),
              "it holds 8 data bits, no parity");
    EXPECT_EQ(Held([](TLineSettings& H) { H.StopBits = TStopBits::Two; }), "it holds 2 stop bits");
    EXPECT_EQ(Held([](TLineSettings& H) { H.Flow = serial::TFlow::None; }), "it holds no flow control");
    // Flow as found is not checked.
    TLineSettings Found = Asked;
    Found.Flow = serial::TFlow::AsFound;
    TLineSettings NoFlow = Asked;
    NoFlow.Flow = serial::TFlow::None;
    EXPECT_EQ(serial::LineNotTaken(Found, NoFlow), "");
}

// A write's bound and loop's share of the line come from these: a character
// of 8E2 takes 12 bits, not the 10 of the test's 7E1.
TEST(LineFormatText, ACharactersTimeCountsEveryBitTheFormatPutsOnTheLine)
{
    struct TRow {
        const char* Format;
        int Bits;
        std::size_t Bytes;
        std::chrono::microseconds Time;
    };
    const TRow Rows[] = {
        {"115200,8N1", 10, 11520, 1s},       {"19200,7E1", 10, 1920, 1s}, {"1200,8E2", 12, 100, 1s},
        {"9600,8N2", 11, 960, 1100ms},       {"50,5N1", 7, 50, 7s},       {"300,8O1", 11, 1, 36666us},
        {"4000000,8N1", 10, 4'000'000, 10s},
    };
    for (const TRow& R : Rows) {
        const TLineSettings S = *serial::ParseLineFormat(R.Format);
        EXPECT_EQ(serial::BitsPerCharacter(S), R.Bits) << R.Format;
        EXPECT_EQ(serial::WireTime(R.Bytes, S), R.Time) << R.Format;
    }
    EXPECT_DOUBLE_EQ(serial::CharactersPerSecond(*serial::ParseLineFormat("1200,8E2")), 100.0);
}

TEST(LineFormat, RawModeClearsEveryTranslationAndKeepsTheReceiverOn)
{
    const termios T = serial::RawTermios(LeftOver(CS7 | PARENB));
    // Each of these would change, drop, mark or answer bytes of a probe.
    struct {
        const char* Name;
        tcflag_t Flags;
        tcflag_t termios::*Field;
    } const Cleared[] = {
        {"IXON", IXON, &termios::c_iflag},     {"IXOFF", IXOFF, &termios::c_iflag},
        {"ICRNL", ICRNL, &termios::c_iflag},   {"ISTRIP", ISTRIP, &termios::c_iflag},
        {"INPCK", INPCK, &termios::c_iflag},   {"PARMRK", PARMRK, &termios::c_iflag},
        {"IGNPAR", IGNPAR, &termios::c_iflag}, {"BRKINT", BRKINT, &termios::c_iflag},
        {"OPOST", OPOST, &termios::c_oflag},   {"ECHO", ECHO, &termios::c_lflag},
        {"ECHONL", ECHONL, &termios::c_lflag}, {"ICANON", ICANON, &termios::c_lflag},
        {"ISIG", ISIG, &termios::c_lflag},     {"IEXTEN", IEXTEN, &termios::c_lflag},
    };
    for (const auto& C : Cleared)
        EXPECT_EQ(T.*C.Field & C.Flags, 0U) << C.Name << " is still set";
    EXPECT_EQ(T.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
    EXPECT_EQ(T.c_cflag & CRTSCTS, CRTSCTS) << "hardware flow control must stay as found";
    EXPECT_EQ(T.c_cc[VMIN], 1);
    EXPECT_EQ(T.c_cc[VTIME], 0);
}

TEST(LineFormat, EighthBitIsStrippedExactlyWhenSevenBitsTookEffect)
{
    for (const tcflag_t Size : {CS5, CS6, CS7, CS8}) {
        termios T{};
        T.c_cflag = Size | PARENB;
        T.c_iflag = Size == CS7 ? 0 : ISTRIP;
        const termios M = serial::MatchInputToLine(T);
        EXPECT_EQ((M.c_iflag & ISTRIP) != 0, Size == CS7) << "CSIZE " << Size;
    }
}

TEST(LineFormat, ClosingSettingsAreTheOriginalOnesWithoutEcho)
{
    const termios Found = LeftOver(CS8);
    const termios T = serial::ClosingTermios(Found);
    EXPECT_EQ(T.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE), 0U);
    EXPECT_EQ(T.c_lflag & (ICANON | ISIG | IEXTEN), Found.c_lflag & (ICANON | ISIG | IEXTEN));
    EXPECT_EQ(T.c_iflag, Found.c_iflag);
    EXPECT_EQ(T.c_cflag, Found.c_cflag);
    EXPECT_EQ(cfgetospeed(&T), B115200);
}

// The port object on hardware that keeps what it is asked.
class UartLine : public ::testing::Test {
protected:
    testsupport::TPortFolder Ports;
    testsupport::TPtyPort& Far = Ports.Add(PortNo);
    testsupport::TUartDriver Uart;

    [[nodiscard]] termios Real() const
    {
        termios T{};
        EXPECT_EQ(::tcgetattr(Far.Slave(), &T), 0);
        return T;
    }
    [[nodiscard]] speed_t RealSpeed() const
    {
        const termios T = Real();
        return cfgetospeed(&T);
    }
};

TEST_F(UartLine, OpensAt9600SevenEvenOneAndSetBaudKeepsTheFormat)
{
    Uart.Format = CS8 | PARENB | CMSPAR; // space parity, left by an earlier program
    TCom Com(Uart);
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Uart.Format, CS7 | PARENB);
    EXPECT_EQ(RealSpeed(), B9600);
    Com.SetBaud(19200);
    EXPECT_EQ(Uart.Format, CS7 | PARENB);
    EXPECT_EQ(RealSpeed(), B19200);
    // A second Open of the open object changes nothing.
    EXPECT_FALSE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Uart.Format, CS7 | PARENB);
    EXPECT_EQ(RealSpeed(), B19200);
}

// What a raw-mode port at 19200 on this UART delivers of Bytes sent by the far end.
class UartBytes : public UartLine {
protected:
    std::string Deliver(const std::string& Bytes)
    {
        TCom Com(Uart);
        Com.SetLineMode(false);
        std::string Got;
        Com.SetOnLine([&](const std::string& Delivered) { Got += Delivered; });
        EXPECT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
        Com.SetBaud(19200);
        Stripping = (Real().c_iflag & ISTRIP) != 0;
        FormatWhileOpen = Uart.Format;
        Far.Write(Bytes);
        EXPECT_TRUE(WaitUntil([&] { return Got.size() >= Bytes.size(); }));
        return Got;
    }
    bool Stripping = false;
    tcflag_t FormatWhileOpen = 0;
};

TEST_F(UartBytes, SevenBitLineDeliversEveryByteWithItsEighthBitClear)
{
    // As a bridge that passes the parity bit up: "12=3" CR with bit 7 set.
    EXPECT_EQ(Deliver("\xB1\xB2\xBD\xB3\x8D"), "12=3\r");
    EXPECT_TRUE(Stripping);
}

TEST_F(UartBytes, HardwareWithoutSevenBitsRunsEightAndPassesAllBits)
{
    Uart.EightBitsOnly = true;
    EXPECT_EQ(Deliver("\xB1\x31"), "\xB1\x31");
    EXPECT_EQ(FormatWhileOpen, CS8 | PARENB);
    EXPECT_FALSE(Stripping);
}

TEST_F(UartLine, AsksForLowLatencyAndGivesBackTheOldFlagsAtClose)
{
    Uart.SerialFlags = ASYNC_SKIP_TEST;
    TCom Com(Uart);
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Uart.SerialFlags, ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY);
    Com.Close();
    EXPECT_EQ(Uart.SerialFlags, ASYNC_SKIP_TEST);
}

TEST_F(UartLine, DriverThatRefusesOrLacksLowLatencyStillOpens)
{
    Uart.RefuseSerialFlags = true;
    TCom Refusing(Uart);
    EXPECT_TRUE(Refusing.Open(testsupport::ComPath(PortNo)));
    Refusing.Close();
    Uart.HasSerialFlags = false;
    TCom Lacking(Uart);
    EXPECT_TRUE(Lacking.Open(testsupport::ComPath(PortNo)));
}

TEST_F(UartLine, AFailedOpenLeavesThePortSharedAgain)
{
    Uart.RefuseGetAttr = true;
    TCom Com(Uart);
    EXPECT_FALSE(Com.Open(testsupport::ComPath(PortNo)));
    // The pty's far end keeps the tty alive, so its exclusive flag would outlive us.
    int Exclusive = -1;
    ASSERT_EQ(::ioctl(Far.Slave(), TIOCGEXCL, &Exclusive), 0);
    EXPECT_EQ(Exclusive, 0);
    Uart.RefuseGetAttr = false;
    EXPECT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
}

// The device layer on a plain pty.
class PtyLine : public ::testing::Test {
protected:
    testsupport::TPortFolder Ports;
    testsupport::TPtyPort& Far = Ports.Add(PortNo);
};

TEST_F(PtyLine, PtyKeepsEightBitsSoNothingIsStripped)
{
    serial::TOpenResult Why;
    auto Device = serial::TLocalDevice::Open(Ports.PathOf(PortNo), Why);
    ASSERT_TRUE(Device);
    Device->SetCommState(Line(19200, 7, TParity::Even));
    termios T{};
    ASSERT_EQ(::tcgetattr(Far.Slave(), &T), 0);
    EXPECT_EQ(T.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(T.c_iflag & ISTRIP, 0U);
    EXPECT_EQ(Device->GetCommState().ByteSize, 8) << "the report must say what took effect";
}

// A rate the speed table has no constant for goes by the kernel's arbitrary-rate
// interface, reads back as itself, and a table rate afterwards replaces it.
TEST_F(PtyLine, ARateOutsideTheTableIsSetAndReadBack)
{
    serial::TOpenResult Why;
    auto Device = serial::TLocalDevice::Open(Ports.PathOf(PortNo), Why);
    ASSERT_TRUE(Device);
    for (const int Rate : {250000, 31250, 115200, 123457, 9600}) {
        EXPECT_TRUE(Device->SetCommState(Line(Rate, 8, TParity::None, TStopBits::Two))) << Rate;
        EXPECT_EQ(Device->GetCommState().BaudRate, Rate);
        EXPECT_EQ(Device->GetCommState().StopBits, TStopBits::Two) << Rate;
        EXPECT_EQ(serial::ArbitraryRate(Far.Slave()), Rate);
        EXPECT_EQ(Device->LineError(), 0) << Rate;
    }
    // The write bound follows the rate: a pair at 300 baud must not give up at 9600's bound.
    EXPECT_TRUE(Device->SetCommState(Line(300, 8, TParity::None)));
    EXPECT_EQ(Device->Write(std::string(40, 'x')), 40U);
}

TEST_F(PtyLine, GetCommStateReportsWithoutTakingOverWhatItRead)
{
    serial::TOpenResult Why;
    auto Device = serial::TLocalDevice::Open(Ports.PathOf(PortNo), Why);
    ASSERT_TRUE(Device);
    // Someone else turns echo on and the rate down behind our back.
    termios T{};
    ASSERT_EQ(::tcgetattr(Far.Slave(), &T), 0);
    T.c_lflag |= ECHO;
    cfsetospeed(&T, B2400);
    ASSERT_EQ(::tcsetattr(Far.Slave(), TCSANOW, &T), 0);
    EXPECT_EQ(Device->GetCommState().BaudRate, 2400);
    // Our next change starts from our own settings, not from what was read.
    Device->SetCommState(Line(19200, 7, TParity::Even));
    ASSERT_EQ(::tcgetattr(Far.Slave(), &T), 0);
    EXPECT_EQ(T.c_lflag & ECHO, 0U);
    EXPECT_EQ(cfgetospeed(&T), B19200);
}

TEST_F(PtyLine, ClosedPortNeverEchoesToTheFarEndAndKeepsItsOldRate)
{
    // Cooked, with echo, as a tty starts.
    termios Before{};
    ASSERT_EQ(::tcgetattr(Far.Slave(), &Before), 0);
    Before.c_lflag |= ECHO | ICANON;
    Before.c_iflag |= ICRNL | IXON;
    ASSERT_EQ(::tcsetattr(Far.Slave(), TCSANOW, &Before), 0);
    {
        TCom Com;
        ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
        Com.SetBaud(19200);
        Com.Close();
    }
    // The fixture still holds the tty open, as a getty or the far end of a pty would.
    Far.Write("hello\r");
    Spin(100ms);
    EXPECT_EQ(Far.ReadAvailable(), "");
    termios After{};
    ASSERT_EQ(::tcgetattr(Far.Slave(), &After), 0);
    EXPECT_EQ(cfgetospeed(&After), cfgetospeed(&Before));
    EXPECT_EQ(After.c_lflag & ICANON, Before.c_lflag & ICANON);
    EXPECT_EQ(After.c_iflag, Before.c_iflag);
}

} // namespace
