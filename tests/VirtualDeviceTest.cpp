// The virtual device as a program: its arguments, its ports, its modes, its
// clean exit; and the window running against it.

#include "support/VirtualDevice.h"
#include "run/PairSentences.h"
#include "support/DeviceRecord.h"
#include "support/UartDriver.h"
#include "support/WindowFixture.h"
#include "testkit/BuiltPaths.h"

#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>

using namespace std::chrono_literals;
using testsupport::WaitUntil;

namespace {

using testsupport::TVirtualDevice;

struct TBadArguments {
    const char* Name;
    QStringList Arguments;
    const char* Says;
};

class VirtualDeviceArguments : public ::testing::TestWithParam<TBadArguments> {};

TEST_P(VirtualDeviceArguments, AreRefusedWithAClearMessage)
{
    QProcess P;
    P.start(QString(testkit::built::VirtualDevice), GetParam().Arguments);
    ASSERT_TRUE(P.waitForFinished(5000));
    EXPECT_EQ(P.exitCode(), 2);
    const std::string Err = P.readAllStandardError().toStdString();
    EXPECT_NE(Err.find(GetParam().Says), std::string::npos) << Err;
    EXPECT_NE(Err.find("usage: portbench-vdevice"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, VirtualDeviceArguments,
    ::testing::Values(TBadArguments{"UnknownMode", {"bounce"}, "unknown mode 'bounce'"},
                      TBadArguments{"PortZero", {"--out", "0"}, "--out takes a port number"},
                      TBadArguments{"PortTooHigh", {"--in", "256"}, "--in takes a port number"},
                      TBadArguments{"SamePorts", {"--out", "7", "--in", "7"}, "must differ"},
                      TBadArguments{"MissingValue", {"--out"}, "--out needs a value"},
                      TBadArguments{"NoSuchFolder", {"--dir", "/nonexistent/x"}, "is not a folder"},
                      TBadArguments{"UnknownOption", {"--fast"}, "unknown option '--fast'"},
                      TBadArguments{"TwoModes", {"echo", "silent"}, "more than one mode"},
                      TBadArguments{"GapZero", {"--gap", "0"}, "--gap takes milliseconds"},
                      TBadArguments{"GapNotANumber", {"--gap", "2ms"}, "--gap takes milliseconds"},
                      TBadArguments{"OneFarEnd", {"--out-tty", "/dev/pts/0"}, "go together"},
                      TBadArguments{"FarEndsAndFolder",
                                    {"--out-tty", "/dev/pts/0", "--in-tty", "/dev/pts/1", "--dir", "/tmp"},
                                    "play on given ones"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A folder another device serves is refused, with that device's PID, and
// the first one's links stay.
TEST(VirtualDeviceFolder, IsServedByOneDeviceAtATime)
{
    const QTemporaryDir Folder;
    TVirtualDevice First({"--dir", Folder.path(), "echo"});
    const std::string Link = Folder.path().toStdString() + "/com9";
    ASSERT_TRUE(std::filesystem::is_symlink(Link));
    const std::string Target = std::filesystem::read_symlink(Link).string();
    QProcess Second;
    Second.start(QString(testkit::built::VirtualDevice), {"--dir", Folder.path(), "echo"});
    ASSERT_TRUE(Second.waitForFinished(5000));
    EXPECT_EQ(Second.exitCode(), 1);
    const std::string Err = Second.readAllStandardError().toStdString();
    EXPECT_NE(
        Err.find("is served by another portbench-vdevice (process " + std::to_string(First.Pid()) + ")"),
        std::string::npos)
        << Err;
    ASSERT_TRUE(std::filesystem::is_symlink(Link)) << "the second device took the first one's link away";
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), Target);
    // Once the first is gone, the folder is free again.
    First.Terminate();
    TVirtualDevice Third({"--dir", Folder.path(), "echo"});
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
}

struct TLineFault {
    const char* Name;
    const char* Mode;
    bool SevenBitPort;
    // What the in port delivers for the probe; empty: no line at all.
    std::string Line;
};

class VirtualDeviceLineFaults : public ::testing::TestWithParam<TLineFault> {};

TEST_P(VirtualDeviceLineFaults, SevenBitPortMasksWhatAnEightBitPortShows)
{
    const TLineFault& Row = GetParam();
    TVirtualDevice Device({Row.Mode});
    testsupport::TUartDriver Uart;
    TCom Out;
    TCom In(Row.SevenBitPort ? static_cast<const serial::TTtyDriver&>(Uart) : serial::SystemDriver());
    std::vector<std::string> Lines;
    In.SetOnLine([&](const std::string& Line) { Lines.push_back(Line); });
    ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
    ASSERT_TRUE(In.Open(testsupport::ComPath(7)));
    Out.SetBaud(19200);
    In.SetBaud(19200);
    Out.Send("3796174982=4182529786");
    const bool Came = WaitUntil([&] { return !Lines.empty(); }, 1500ms);
    if (Row.Line.empty()) {
        EXPECT_FALSE(Came) << "a line came: " << Lines.front();
        EXPECT_GE(In.Received().size(), 22U) << "the bytes themselves must still arrive";
    } else {
        ASSERT_TRUE(Came);
        EXPECT_EQ(Lines.front(), Row.Line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VirtualDeviceLineFaults,
    ::testing::Values(TLineFault{"HighBitOnSevenBits", "high-bit", true, "3796174982=4182529786"},
                      TLineFault{"HighBitOnEightBits", "high-bit", false, ""},
                      TLineFault{"WrongParityOnSevenBits", "wrong-parity", true, "3796174982=4182529786"},
                      // The digits with an even count of ones (0 3 5 6 9) carry bit 7.
                      TLineFault{"WrongParityOnEightBits", "wrong-parity", false,
                                 "\xB3"
                                 "7\xB9\xB6"
                                 "174\xB9"
                                 "82=4182\xB5"
                                 "2\xB9"
                                 "78\xB6"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(VirtualDeviceTest, EchoesEachProbeWithCrAndCleansUpOnTerm)
{
    TVirtualDevice Device({"echo"});
    ASSERT_TRUE(std::filesystem::is_symlink(Device.Folder + "/com9"));
    ASSERT_TRUE(std::filesystem::is_symlink(Device.Folder + "/com7"));
    {
        TCom Out;
        TCom In;
        std::vector<std::string> Lines;
        In.SetOnLine([&](const std::string& L) { Lines.push_back(L); });
        ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
        ASSERT_TRUE(In.Open(testsupport::ComPath(7)));
        Out.Send("123=456,7");
        EXPECT_TRUE(WaitUntil([&] { return !Lines.empty(); }));
        EXPECT_EQ(Lines, (std::vector<std::string>{"123=456,7"}));
        EXPECT_TRUE(In.Received().empty()) << "more than a CR came after the echo";
    }
    EXPECT_EQ(Device.Terminate(), 0);
    EXPECT_FALSE(std::filesystem::exists(Device.Folder)) << "the ports folder was left behind";
}

// A link the user put in place of one of the device's is theirs: the device
// leaves it when it ends, and removes its other own.
TEST(VirtualDeviceTest, LeavesALinkTheUserPutInPlaceOfItsOwn)
{
    const QTemporaryDir Dir;
    const std::string Folder = Dir.path().toStdString();
    TVirtualDevice Device({"--dir", Dir.path(), "echo"});
    std::filesystem::remove(Folder + "/com9");
    std::filesystem::create_symlink("/dev/null", Folder + "/com9");
    EXPECT_EQ(Device.Terminate(), 0);
    EXPECT_EQ(std::filesystem::read_symlink(Folder + "/com9"), "/dev/null");
    EXPECT_FALSE(std::filesystem::is_symlink(Folder + "/com7"));
}

// What it says of itself: a slow line's pace as it is, a record it cannot write.
TEST(VirtualDeviceTest, SaysItsPaceAndARecordItCannotWrite)
{
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(QString(testkit::built::VirtualDevice), {"--line", "1,8N1", "--record", "/dev/full", "wire"});
    ASSERT_TRUE(P.waitForStarted());
    std::string Out;
    EXPECT_TRUE(WaitUntil([&] {
        Out += P.readAll().toStdString();
        return Out.find("mode wire") != std::string::npos;
    })) << Out;
    EXPECT_NE(Out.find("paced at 0.1 chars/s"), std::string::npos) << Out;
    // Its counts, noted as it ends, are what it cannot write.
    P.terminate();
    EXPECT_TRUE(P.waitForFinished(5000));
    Out += P.readAll().toStdString();
    EXPECT_NE(Out.find("cannot write the record /dev/full: No space left on device"), std::string::npos)
        << Out;
}

// The far ends of ports that exist elsewhere (a virtual machine's, on this
// host): the device plays on the terminals it is given, and ends when one of
// them loses its other side.
TEST(VirtualDeviceTest, PlaysOnGivenTerminalsAndEndsWhenOneHangsUp)
{
    int Master[2] = {-1, -1};
    int Slave[2] = {-1, -1};
    char Name[2][128] = {};
    for (int I = 0; I < 2; ++I) {
        ASSERT_EQ(::openpty(&Master[I], &Slave[I], Name[I], nullptr, nullptr), 0);
        // Only the device may hold the far sides.
        ::fcntl(Master[I], F_SETFD, FD_CLOEXEC);
        ::fcntl(Slave[I], F_SETFD, FD_CLOEXEC);
    }
    QProcess P;
    P.start(QString(testkit::built::VirtualDevice), {"--out-tty", Name[0], "--in-tty", Name[1], "echo"});
    ASSERT_TRUE(P.waitForReadyRead(5000));
    EXPECT_TRUE(P.readAllStandardOutput().contains("far end")) << "no start line";
    for (const int S : Slave)
        ::close(S);
    ASSERT_EQ(::write(Master[0], "123=456,7", 9), 9);
    std::string Reply;
    char C = 0;
    pollfd Wait{Master[1], POLLIN, 0};
    while (Reply.find('\r') == std::string::npos && ::poll(&Wait, 1, 2000) == 1
           && ::read(Master[1], &C, 1) == 1)
        Reply += C;
    EXPECT_EQ(Reply, "123=456,7\r");
    ::close(Master[0]);
    ASSERT_TRUE(P.waitForFinished(5000)) << "the device kept running without its out port's far side";
    EXPECT_EQ(P.exitCode(), 1);
    EXPECT_TRUE(P.readAllStandardError().contains("hung up"));
    ::close(Master[1]);
}

TEST(VirtualDeviceTest, GpsSinkChecksEverySentence)
{
    TVirtualDevice Device({"gps-sink"});
    TCom Out;
    ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
    Out.Send(GGASentences[0] + RMCSentences[0]);
    Out.Send("$GPGGA,broken*00\r\n");
    EXPECT_TRUE(WaitUntil([&] { return Device.Output().find("BAD") != std::string::npos; }));
    const std::string Said = Device.Output();
    EXPECT_NE(Said.find("OK " + GGASentences[0].substr(0, GGASentences[0].size() - 2)), std::string::npos);
    EXPECT_NE(Said.find("OK " + RMCSentences[0].substr(0, RMCSentences[0].size() - 2)), std::string::npos);
    EXPECT_NE(Said.find("BAD (checksum should be "), std::string::npos) << Said;
}

TEST(VirtualDeviceTest, PaceKeepsRepliesToTheWireRate)
{
    TVirtualDevice Device({"--pace", "echo"});
    TCom Out;
    ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
    // The in port read directly, to see when each byte of the reply comes.
    const int In = ::open((Device.Folder + "/com7").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(In, 0);
    const std::string Probe(200, '7');
    Out.Send(Probe);
    std::string Got;
    std::chrono::steady_clock::time_point First;
    std::chrono::steady_clock::time_point Last;
    WaitUntil([&] {
        char Buffer[512];
        const ssize_t N = ::read(In, Buffer, sizeof Buffer);
        if (N > 0) {
            Last = std::chrono::steady_clock::now();
            if (Got.empty())
                First = Last;
            Got.append(Buffer, static_cast<std::size_t>(N));
        }
        return Got.size() >= Probe.size() + 1;
    });
    ::close(In);
    ASSERT_EQ(Got, Probe + "\r");
    // 200 character times after the first at 1920 a second: 104 ms.
    const auto Took = Last - First;
    EXPECT_GE(Took, 100ms) << "faster than the wire";
    EXPECT_LT(Took, 180ms) << "far slower than the wire";
}

// A fault's offset counts from the device's start: one armed beyond what
// came is said when the device ends, so that it is not taken for one that fired.
TEST(VirtualDevice, AFaultNeverReachedIsSaidAtTheEnd)
{
    TVirtualDevice Device({"--control", "wire"});
    Device.Command("drop 40000");
    ASSERT_TRUE(WaitUntil([&] { return Device.Record().find("\"event\": \"armed\"") != std::string::npos; }));
    {
        TCom Out;
        ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
        Out.Send("hello");
        EXPECT_TRUE(WaitUntil([&] { return Out.Received() == "hello"; }));
    }
    Device.Terminate();
    EXPECT_NE(Device.Errors().find("the drop armed at offset 40000 (out) never fired: 5 bytes came in all"),
              std::string::npos)
        << Device.Errors();
    EXPECT_NE(Device.Record().find("\"event\": \"unreached\""), std::string::npos) << Device.Record();
}

TEST(VirtualDeviceTest, KeepsAReplyNobodyReadsFromBlockingIt)
{
    TVirtualDevice Device({"--control", "echo"});
    TCom Out;
    ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
    // Nobody has the in port open: a few hundred KB of replies must not wedge the device.
    const std::string Probe(200, '5');
    for (int I = 0; I < 300; ++I) {
        Out.Send(Probe);
        testsupport::Spin(3ms);
    }
    // The sentence must not join the last probe: it goes once the device has cut that.
    Out.Send("4444");
    ASSERT_TRUE(WaitUntil([&] { return Device.Record().find("\"34343434\"") != std::string::npos; }, 30s));
    Out.Send("$GPGGA,x*00\r\n");
    EXPECT_TRUE(WaitUntil([&] { return Device.Output().find("BAD") != std::string::npos; }))
        << "the device stopped reading";
}

// What a soak does to the device while a program runs, and the record the
// device keeps of it.
TEST(VirtualDeviceTest, TakesFaultsOnItsStandardInputAndRecordsThem)
{
    TVirtualDevice Device({"--control", "echo"});
    const auto Said = [&](const std::string& Text) {
        return WaitUntil([&] { return Device.Record().find(Text) != std::string::npos; });
    };
    std::vector<std::string> Lines;
    {
        TCom Out;
        TCom In;
        In.SetOnLine([&](const std::string& L) { Lines.push_back(L); });
        ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
        ASSERT_TRUE(In.Open(testsupport::ComPath(7)));
        Out.Send("12=34");
        // What it cut and what it wrote, as hex: "12=34" and "12=34\r".
        EXPECT_TRUE(Said("{\"event\": \"probe\", \"ns\": "));
        EXPECT_TRUE(Said(", \"hex\": \"31323D3334\"}\n"));
        EXPECT_TRUE(Said("{\"event\": \"in\", \"ns\": "));
        EXPECT_TRUE(Said(", \"hex\": \"31323D33340D\"}\n"));
        EXPECT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));

        Device.Command("flood 45 cr fast");
        EXPECT_TRUE(WaitUntil([&] { return Lines.size() == 2; }));
        EXPECT_EQ(Lines.back(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN");
        EXPECT_EQ(In.Received(), "PQRS") << "the bytes after the flood's last CR";

        // A stall fills the queue: the program's next write cannot go at once.
        Device.Command("stall");
        EXPECT_TRUE(Said("{\"event\": \"stalled\""));
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_LT(Out.Send(std::string(400, '7')), 400U);
        EXPECT_GE(std::chrono::steady_clock::now() - Start, 900ms) << "the write did not back up";
        Device.Command("resume");
        EXPECT_TRUE(Said("{\"event\": \"resumed\""));

        Device.Command("mode silent");
        EXPECT_TRUE(Said("\"mode\": \"silent\""));
        Out.Send("56=78");
        EXPECT_TRUE(Said("\"hex\": \"35363D3738\""));
        testsupport::Spin(200ms);
        EXPECT_EQ(Lines.size(), 2U) << "a silent device answered";
    }
    // Gone, then back under the same numbers.
    Device.Command("vanish");
    EXPECT_TRUE(Said("{\"event\": \"vanished\""));
    EXPECT_FALSE(std::filesystem::exists(Device.Folder + "/com9"));
    Device.Command("return");
    EXPECT_TRUE(Said("{\"event\": \"back\""));
    EXPECT_TRUE(std::filesystem::exists(Device.Folder + "/com9"));
    Device.Command("mode echo");
    {
        TCom Out;
        TCom In;
        In.SetOnLine([&](const std::string& L) { Lines.push_back(L); });
        ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
        ASSERT_TRUE(In.Open(testsupport::ComPath(7)));
        Out.Send("9=9");
        EXPECT_TRUE(WaitUntil([&] { return Lines.size() == 3; }));
        EXPECT_EQ(Lines.back(), "9=9");
    }
    Device.Command("flood 10 sideways fast");
    EXPECT_TRUE(Said("{\"event\": \"refused\""));
    EXPECT_TRUE(Said("\"why\": \"flood takes COUNT cr|nocr paced|fast"));
    // A refused command's own bytes stay on one line of the record, escaped.
    Device.Command("\x1b[2J\x07");
    EXPECT_TRUE(Said("\"why\": \"unknown command '\\u001b[2J\\u0007'\"}\n"));
    EXPECT_EQ(Device.Output().find_first_of("\x1b\x07"), std::string::npos)
        << "raw bytes reached the terminal";
    // Each sentence it took, with its verdict.
    {
        TCom Out;
        ASSERT_TRUE(Out.Open(testsupport::ComPath(9)));
        Out.Send("$GPGGA,x*00\r\n");
        EXPECT_TRUE(Said("{\"event\": \"sentence\""));
        EXPECT_TRUE(Said("\"ok\": false"));
    }
}

// The window against the device, instant and paced: the echo test runs clean
// and several probes a second; the rate is recorded with the test's result.
class VirtualDeviceWindow : public testsupport::WindowFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(VirtualDeviceWindow, EchoTestRunsCleanAgainstTheDevice)
{
    const bool Paced = GetParam();
    TVirtualDevice Device(Paced ? QStringList{"--pace", "echo"} : QStringList{"echo"});
    Choose(0, "9", "7");
    Click();
    ASSERT_EQ(Form->ConnectButton()->text(), "Disconnect");
    const auto Start = std::chrono::steady_clock::now();
    const std::size_t Probes = CountProbesFor(3s);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Click();
    const double Rate = static_cast<double>(Probes) / Seconds;
    RecordProperty("probes_per_second", std::to_string(Rate));
    std::printf("%s: %.1f probes a second\n", Paced ? "paced" : "instant", Rate);
    EXPECT_GE(Rate, 3.0);
    // Clean, but for what the device's record shows it caused itself when the
    // machine starved it (two probes read as one, a reply written late).
    const auto Lines = LogLines();
    ASSERT_GE(Lines.size(), 2U);
    EXPECT_TRUE(Stamped(Lines.back(), "Disconnected."));
    const std::string Blame = testsupport::VerdictsNotTheDevices(
        Lines, testsupport::DeviceFaults(Device.Record()), &WindowFixture::Stamped);
    EXPECT_EQ(Blame, "") << Lines[1];
}

INSTANTIATE_TEST_SUITE_P(Modes, VirtualDeviceWindow, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Paced" : "Instant"; });

} // namespace
