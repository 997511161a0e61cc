// The port object over real pseudo-terminals.

#include "port/Com.h"
#include "serial/TtyDriver.h"
#include "support/NonTerminals.h"
#include "support/PtyPorts.h"
#include "testkit/EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::Spin;
using testsupport::WaitUntil;

namespace {

constexpr unsigned PortNo = 7;

class ComTest : public ::testing::Test {
protected:
    testsupport::TPortFolder Ports;
    testsupport::TPtyPort& Far = Ports.Add(PortNo);
    TCom Com;
    std::vector<std::string> Lines;

    void Listen()
    {
        Com.SetOnLine([this](const std::string& Line) { Lines.push_back(Line); });
    }
};

// Held to a few milliseconds of the machine's own timing: ctest runs these alone.
using ComTiming = ComTest;

TEST_F(ComTest, OpensClosesAndReopens)
{
    EXPECT_EQ(Com.State(), TComState::Closed);
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Com.State(), TComState::Open);
    // Open on an open object refuses and leaves it working.
    EXPECT_FALSE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Com.State(), TComState::Open);
    EXPECT_EQ(Com.Send("x"), 1U);
    EXPECT_EQ(Far.ReadFor(1, 2s), "x");
    Com.Close();
    EXPECT_EQ(Com.State(), TComState::Closed);
    Com.Close(); // twice is harmless
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Com.State(), TComState::Open);
}

TEST_F(ComTest, AbsentPortFailsAndStaysClosed)
{
    EXPECT_FALSE(Com.Open(testsupport::ComPath(PortNo + 1)));
    EXPECT_EQ(Com.State(), TComState::Closed);
    EXPECT_EQ(Com.Send("x"), 0U);
}

TEST_F(ComTest, SecondOpenOfOnePortFailsInOneProcess)
{
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    TCom Other;
    EXPECT_FALSE(Other.Open(testsupport::ComPath(PortNo)));
    Com.Close();
    EXPECT_TRUE(Other.Open(testsupport::ComPath(PortNo)));
}

TEST_F(ComTest, PortHeldByAnotherProcessFailsToOpen)
{
    int Ready[2];
    int Release[2];
    ASSERT_EQ(::pipe(Ready), 0);
    ASSERT_EQ(::pipe(Release), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        const int Fd = ::open(Far.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        const char Ok = (Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(Ready[1], &Ok, 1);
        char Byte = 0;
        (void)!::read(Release[0], &Byte, 1);
        ::_exit(0);
    }
    char Ok = 0;
    ASSERT_EQ(::read(Ready[0], &Ok, 1), 1);
    ASSERT_EQ(Ok, 'y');
    EXPECT_FALSE(Com.Open(testsupport::ComPath(PortNo)));
    (void)!::write(Release[1], "x", 1);
    ::waitpid(Child, nullptr, 0);
    EXPECT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    for (const int Fd : {Ready[0], Ready[1], Release[0], Release[1]})
        ::close(Fd);
}

TEST_F(ComTest, LineIsRawAt9600SevenEvenOneThenSetBaud)
{
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    termios T{};
    ASSERT_EQ(::tcgetattr(Far.Slave(), &T), 0);
    // A pseudo-terminal keeps CS8 without parity whatever it is asked; the
    // rate, stop bits and raw flags it does keep.
    EXPECT_EQ(cfgetospeed(&T), B9600);
    EXPECT_EQ(T.c_cflag & CSTOPB, 0U);
    EXPECT_EQ(T.c_lflag & (ECHO | ICANON | ISIG), 0U);
    EXPECT_EQ(T.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0U);
    EXPECT_EQ(T.c_oflag & OPOST, 0U);
    Com.SetBaud(19200);
    ASSERT_EQ(::tcgetattr(Far.Slave(), &T), 0);
    EXPECT_EQ(cfgetospeed(&T), B19200);
}

TEST_F(ComTest, ControlBytesPassBothWaysUnchangedWithoutEcho)
{
    const std::string Bytes("\x00\x0D\x0A\x11\x13\x7F\xFF", 7);
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write(Bytes);
    ASSERT_TRUE(WaitUntil([&] {
        Com.Poll();
        return Com.Received().size() >= Bytes.size() - 1; // the CR-ended part may be delivered
    }));
    Spin(50ms);
    EXPECT_EQ(Far.ReadAvailable(), "") << "the port echoed";
    EXPECT_EQ(Com.Send(Bytes), Bytes.size());
    EXPECT_EQ(Far.ReadFor(Bytes.size(), 2s), Bytes);
}

TEST_F(ComTest, ReceivesControlBytesIntact)
{
    Com.SetLineMode(false);
    std::string Got;
    Com.SetOnLine([&](const std::string& Chunk) { Got += Chunk; });
    const std::string Bytes("\x00\x0D\x0A\x11\x13\x7F\x80\xFF", 8);
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write(Bytes);
    EXPECT_TRUE(WaitUntil([&] { return Got.size() >= Bytes.size(); }));
    EXPECT_EQ(Got, Bytes);
}

// Sizes of the reads that complete, as the receive buffer grows at each
// collecting Poll; Stall is set to the longest time the loop was away.
std::vector<std::size_t> ReadSizes(TCom& Com, std::size_t Total, std::chrono::milliseconds Limit,
                                   std::chrono::milliseconds* Stall = nullptr)
{
    std::vector<std::size_t> Sizes;
    std::size_t Seen = Com.Received().size();
    const std::size_t Goal = Seen + Total;
    const auto Longest = testsupport::LongestStall(
        [&] {
            Com.Poll();
            if (Com.Received().size() > Seen) {
                Sizes.push_back(Com.Received().size() - Seen);
                Seen = Com.Received().size();
            }
            return Seen >= Goal;
        },
        Limit);
    if (Stall != nullptr)
        *Stall = Longest;
    return Sizes;
}

// A read completes at 255 bytes: exactly that many come as one read, more
// begin with a full one.
TEST_F(ComTest, AReadCompletesAt255Bytes)
{
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    for (const std::size_t Count : {std::size_t{255}, std::size_t{300}}) {
        Far.Write(std::string(Count, 'a'));
        const auto Sizes = ReadSizes(Com, Count, 3s);
        ASSERT_FALSE(Sizes.empty()) << Count;
        EXPECT_EQ(Sizes.front(), 255U) << Count;
        std::size_t Sum = 0;
        for (const auto S : Sizes)
            Sum += S;
        EXPECT_EQ(Sum, Count) << Count;
        if (Count == 255) {
            EXPECT_EQ(Sizes.size(), 1U);
        }
    }
}

// A line that has bytes waiting once it is set to 7 bits: what arrives after
// the port became ours and before its first read starts.
class TBytesOnSevenBits : public serial::TTtyDriver {
public:
    TBytesOnSevenBits(const testsupport::TPtyPort& Far, std::string Bytes)
        : FFar(Far), FBytes(std::move(Bytes))
    {
    }
    bool SetAttr(int Fd, const termios& T) const override
    {
        const bool Ok = serial::TTtyDriver::SetAttr(Fd, T);
        if ((T.c_cflag & CSIZE) == CS7 && !FBytes.empty()) {
            FFar.Write(FBytes);
            // A pty hands written bytes over a moment later.
            int Waiting = 0;
            const auto Until = std::chrono::steady_clock::now() + 2s;
            while (::ioctl(Fd, FIONREAD, &Waiting) == 0 && Waiting < static_cast<int>(FBytes.size())
                   && std::chrono::steady_clock::now() < Until)
                std::this_thread::sleep_for(1ms);
            FBytes.clear();
        }
        return Ok;
    }

private:
    const testsupport::TPtyPort& FFar;
    mutable std::string FBytes;
};

TEST_F(ComTest, BytesWaitingAtTheFirstReadCompleteInsideOpen)
{
    const TBytesOnSevenBits Driver(Far, std::string(300, 'c'));
    TCom Own(Driver);
    ASSERT_TRUE(Own.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Own.Received().size(), 255U);
}

TEST_F(ComTest, BytesFromBeforeTheOpenAreDiscarded)
{
    // A previous run's late reply, waiting under the settings left at close.
    Far.Write("late reply\r");
    Spin(20ms);
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("fresh\r");
    ASSERT_TRUE(WaitUntil([&] { return !Lines.empty(); }, 2s));
    Spin(50ms);
    EXPECT_EQ(Lines, std::vector<std::string>{"fresh"});
}

// A burst that began before the open and goes on into it (a bridge handing
// over what it held) is dropped whole. An attempt counts only when the writer
// really kept its bytes under 5 ms apart, since a busy machine can hold it up.
TEST_F(ComTiming, ABurstUnderWayAtTheOpenIsDroppedWhole)
{
    Listen();
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
        std::chrono::microseconds Widest{0};
        std::thread Writer([&] {
            auto Last = std::chrono::steady_clock::now();
            for (int I = 0; I < 40; ++I) {
                Far.Write(I % 10 == 9 ? "\r" : "s");
                const auto Now = std::chrono::steady_clock::now();
                Widest = std::max(Widest, std::chrono::duration_cast<std::chrono::microseconds>(Now - Last));
                Last = Now;
                std::this_thread::sleep_for(1ms);
            }
        });
        std::this_thread::sleep_for(10ms);
        const bool Opened = static_cast<bool>(Com.Open(testsupport::ComPath(PortNo)));
        Writer.join();
        ASSERT_TRUE(Opened);
        Far.Write("fresh\r");
        ASSERT_TRUE(WaitUntil([&] { return !Lines.empty(); }, 2s));
        Spin(30ms);
        Com.Close();
        if (Widest >= 4ms) {
            Lines.clear();
            continue;
        }
        EXPECT_EQ(Lines, std::vector<std::string>{"fresh"});
        return;
    }
    GTEST_SKIP() << "the writer was held up in every attempt";
}

// Writes Count bytes Gap apart and returns the gaps that really came between them.
std::vector<std::chrono::microseconds> WriteSpaced(const testsupport::TPtyPort& Far, int Count,
                                                   std::chrono::milliseconds Gap)
{
    std::vector<std::chrono::microseconds> Gaps;
    auto Last = std::chrono::steady_clock::now();
    for (int I = 0; I < Count; ++I) {
        if (I > 0)
            std::this_thread::sleep_for(Gap);
        Far.Write("z");
        const auto Now = std::chrono::steady_clock::now();
        if (I > 0)
            Gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Now - Last));
        Last = Now;
    }
    return Gaps;
}

// The gap rule against real timing: an attempt counts only when the writer kept
// to its side of the 5 ms line with a margin and the reader was never held up,
// since a busy machine can delay either; a few attempts are allowed for that.
void ExpectReadsAtGaps(TCom& Com, const testsupport::TPtyPort& Far, int Count, std::chrono::milliseconds Gap,
                       const std::vector<std::size_t>& Expected)
{
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
        std::vector<std::chrono::microseconds> Gaps;
        std::thread Writer([&] { Gaps = WriteSpaced(Far, Count, Gap); });
        std::chrono::milliseconds Stall{0};
        const auto Sizes = ReadSizes(Com, static_cast<std::size_t>(Count), 3s, &Stall);
        Writer.join();
        const bool WriterKept = std::all_of(Gaps.begin(), Gaps.end(),
                                            [&](auto G) { return Gap < 5ms ? G < 4500us : G >= Gap; });
        if (WriterKept && Stall < 2ms) {
            EXPECT_EQ(Sizes, Expected);
            return;
        }
    }
    ADD_FAILURE() << "five attempts and the machine never kept the timing";
}

// Bytes closer than the 5 ms read interval stay one read; further apart, each is a read.
TEST_F(ComTiming, TheReadIntervalSplitsReadsAtGapsOver5Ms)
{
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    ExpectReadsAtGaps(Com, Far, 6, 3ms, {6});
    ExpectReadsAtGaps(Com, Far, 3, 8ms, {1, 1, 1});
}

TEST_F(ComTest, NothingSentNeverCompletes)
{
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Spin(150ms);
    EXPECT_EQ(Com.State(), TComState::Open);
    EXPECT_TRUE(Com.Received().empty());
    EXPECT_TRUE(Lines.empty());
}

struct TDeliveryCase {
    const char* Name;
    std::string Bytes;
    bool Handler;
    std::vector<std::string> Lines;
    std::string Left;
};

class ComDeliveryTest : public ComTest, public ::testing::WithParamInterface<TDeliveryCase> {};

TEST_P(ComDeliveryTest, CutsLinesAtCarriageReturn)
{
    const TDeliveryCase& Case = GetParam();
    if (Case.Handler)
        Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write(Case.Bytes);
    // Delivered, and the rest collected: the buffer holds exactly what is left.
    EXPECT_TRUE(WaitUntil([&] { return Lines == Case.Lines && Com.Received() == Case.Left; }));
    Spin(60ms); // nothing more comes, and the pump does not spin on a line
    EXPECT_EQ(Lines, Case.Lines);
    EXPECT_EQ(Com.Received(), Case.Left);
}

INSTANTIATE_TEST_SUITE_P(
    LineMode, ComDeliveryTest,
    ::testing::Values(TDeliveryCase{"OneLineRestKept", "AB\rCD", true, {"AB"}, "CD"},
                      TDeliveryCase{"TwoEmptyLines", "\r\r", true, {"", ""}, ""},
                      TDeliveryCase{"LineThenEmpty", "A\r\r", true, {"A", ""}, ""},
                      TDeliveryCase{"CrLfLeavesLf", "X\r\nY\r\n", true, {"X", "\nY"}, "\n"},
                      TDeliveryCase{"NoHandlerDropsLines", "A\rB\rC", false, {}, "C"},
                      TDeliveryCase{
                          "ZeroByteIsData", std::string("a\0b\r", 4), true, {std::string("a\0b", 3)}, ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ComTest, RawModeDeliversEverythingAtOnce)
{
    Com.SetLineMode(false);
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("A\rB\r\nC");
    EXPECT_TRUE(WaitUntil([&] { return !Lines.empty(); }));
    Spin(40ms);
    EXPECT_EQ(Lines, (std::vector<std::string>{"A\rB\r\nC"}));
    EXPECT_TRUE(Com.Received().empty());
}

TEST_F(ComTest, CompletedReadNeedsTwoPollsToReachTheOwner)
{
    // Poll is driven by hand with no event processing in between, so neither
    // the poll timer nor the read notifier can take a step of their own.
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("L\r");
    std::this_thread::sleep_for(20ms);
    Com.Poll(); // takes the bytes into the outstanding read; its gap starts
    ASSERT_TRUE(Com.Received().empty());
    std::this_thread::sleep_for(20ms);
    Com.Poll(); // the gap has passed: collects and re-arms, delivers nothing
    EXPECT_EQ(Com.Received(), "L\r");
    EXPECT_TRUE(Lines.empty()) << "a Poll delivered the read it collected";
    Com.Poll();
    EXPECT_EQ(Lines, (std::vector<std::string>{"L"}));
    EXPECT_TRUE(Com.Received().empty());
}

TEST_F(ComTest, DeliveryInOnePortHoldsBackDeliveryInAnother)
{
    testsupport::TPtyPort& OtherFar = Ports.Add(PortNo + 1);
    TCom Other;
    std::vector<std::string> OtherLines;
    Other.SetOnLine([&](const std::string& Line) { OtherLines.push_back(Line); });
    std::vector<std::size_t> OtherLinesInsideHandler;
    Com.SetOnLine([&](const std::string& Line) {
        Lines.push_back(Line);
        Other.Poll();
        Other.Poll();
        OtherLinesInsideHandler.push_back(OtherLines.size());
    });
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    ASSERT_TRUE(Other.Open(testsupport::ComPath(PortNo + 1)));
    Far.Write("a\r");
    OtherFar.Write("b\r");
    std::this_thread::sleep_for(20ms);
    Com.Poll();
    Other.Poll();
    std::this_thread::sleep_for(20ms);
    Com.Poll();
    Other.Poll();
    ASSERT_EQ(Other.Received(), "b\r");
    Com.Poll(); // delivers "a"; the handler's polls of the other port must not deliver
    EXPECT_EQ(Lines, (std::vector<std::string>{"a"}));
    EXPECT_EQ(OtherLinesInsideHandler, (std::vector<std::size_t>{0}));
    Other.Poll();
    EXPECT_EQ(OtherLines, (std::vector<std::string>{"b"}));
}

TEST_F(ComTest, FailedReArmLeavesTheObjectStalledUntilClose)
{
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("last\r");
    std::this_thread::sleep_for(20ms);
    Com.Poll(); // the bytes are in the outstanding read
    Far.Vanish();
    // The read completes with the bytes that came before the hang-up; the
    // next read cannot start.
    ASSERT_TRUE(WaitUntil([&] {
        Com.Poll();
        return Com.State() == TComState::Stalled;
    }));
    EXPECT_EQ(Com.Received(), "last\r");
    EXPECT_EQ(Com.Send("x"), 0U) << "a stalled object sends nothing";
    Com.Poll(); // polling by hand still delivers what is buffered
    EXPECT_EQ(Lines, (std::vector<std::string>{"last"}));
    EXPECT_FALSE(Com.Open(testsupport::ComPath(PortNo))) << "its device is gone";
    Com.Close();
    EXPECT_EQ(Com.State(), TComState::Closed);
}

TEST_F(ComTest, TextBeforeCloseStartsTheFirstLineAfterReopen)
{
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("AB");
    ASSERT_TRUE(WaitUntil([&] { return Com.Received() == "AB"; }));
    Com.Close();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("C\r");
    EXPECT_TRUE(WaitUntil([&] { return !Lines.empty(); }));
    EXPECT_EQ(Lines, (std::vector<std::string>{"ABC"}));
}

TEST_F(ComTest, HandlerExceptionRemovesTheLineAndReachesTheCaller)
{
    int Calls = 0;
    Com.SetOnLine([&](const std::string& Line) {
        ++Calls;
        Lines.push_back(Line);
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("A\rB\r");
    bool Raised = false;
    WaitUntil([&] {
        try {
            Com.Poll();
        } catch (const std::runtime_error&) {
            Raised = true;
        }
        return Lines.size() == 2;
    });
    EXPECT_TRUE(Raised);
    EXPECT_EQ(Lines, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Calls, 2);
    EXPECT_TRUE(Com.Received().empty());
}

TEST_F(ComTest, VanishedDeviceEndsInReadFailedWithoutSpinning)
{
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    Far.Write("last\r");
    // A hang-up discards input still in flight, so the line goes first.
    ASSERT_TRUE(WaitUntil([&] { return Lines == std::vector<std::string>{"last"}; }));
    Far.Write("partial");
    ASSERT_TRUE(WaitUntil([&] { return Com.Received() == "partial"; }));
    Far.Vanish();
    EXPECT_TRUE(WaitUntil([&] { return Com.State() == TComState::ReadFailed; }));
    const auto CpuBefore = testsupport::CpuTime();
    Spin(500ms);
    const auto CpuUsed = testsupport::CpuTime() - CpuBefore;
    EXPECT_LT(CpuUsed, 250ms) << "the pump spins on a dead device";
    EXPECT_EQ(Com.State(), TComState::ReadFailed);
    EXPECT_EQ(Com.Received(), "partial");
    EXPECT_EQ(Com.Send("x"), 0U);
    // Back again once the device is: close, and open the new one.
    Com.Close();
    Ports.Add(PortNo);
    EXPECT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
}

TEST_F(ComTest, SendOnClosedPortOrOfNothingWritesNothing)
{
    EXPECT_EQ(Com.Send("abc"), 0U);
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Com.Send(""), 0U);
    Spin(20ms);
    EXPECT_EQ(Far.ReadAvailable(), "");
}

TEST_F(ComTest, SendIntoAPortNobodyReadsGivesUpWithinItsBound)
{
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    constexpr int Rate = 4000000;
    Com.SetBaud(Rate);
    const std::string Data(256 * 1024, 'q');
    const auto Bound = std::chrono::milliseconds(Data.size() * 10 * 1000 / Rate) + 1s;
    const auto Start = std::chrono::steady_clock::now();
    const std::uint32_t Written = Com.Send(Data);
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_LT(Written, Data.size());
    EXPECT_GT(Written, 0U);
    EXPECT_LT(Took, Bound + 2s);
    // What it says it wrote is what reached the far end.
    EXPECT_EQ(Far.ReadFor(Data.size(), 1s).size(), Written);
}

TEST_F(ComTest, NoLossUnderRandomChunksAndGaps)
{
    std::mt19937 Random(12345);
    std::vector<std::string> Expected;
    std::string Stream;
    while (Stream.size() < 3 * 1024 * 1024) {
        std::string Line(Random() % 120, '\0');
        for (char& C : Line) {
            C = static_cast<char>(Random() % 256);
            if (C == '\r')
                C = 'r';
        }
        Stream += Line;
        Stream += '\r';
        Expected.push_back(std::move(Line));
    }
    Listen();
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    std::thread Writer([&] {
        std::mt19937 Chunks(678);
        std::size_t Done = 0;
        while (Done < Stream.size()) {
            const std::size_t N = std::min<std::size_t>(1 + Chunks() % 9000, Stream.size() - Done);
            Far.Write(Stream.substr(Done, N));
            Done += N;
            if (Chunks() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(Chunks() % 8000));
        }
    });
    WaitUntil([&] { return Lines.size() >= Expected.size(); }, 60s);
    Writer.join();
    ASSERT_EQ(Lines.size(), Expected.size());
    EXPECT_TRUE(Lines == Expected);
}

} // namespace

namespace {

class ComNonTerminalTest : public ::testing::TestWithParam<testsupport::TNonTerminal> {};

TEST_P(ComNonTerminalTest, FailsLikeAnAbsentPort)
{
    testsupport::TPortFolder Ports;
    const std::string Link = Ports.PathOf(5);
    GetParam().Make(Link);
    struct stat Before {};
    const bool Existed = ::stat(Link.c_str(), &Before) == 0;
    TCom Com;
    const serial::TOpenResult Why = Com.Open(testsupport::ComPath(5));
    EXPECT_TRUE(Why.Error == serial::TOpenError::Absent || Why.Error == serial::TOpenError::NotTerminal)
        << "cause " << static_cast<int>(Why.Error);
    EXPECT_EQ(Com.State(), TComState::Closed);
    struct stat After {};
    EXPECT_EQ(::stat(Link.c_str(), &After) == 0, Existed) << "something was created";
    if (Existed && S_ISREG(Before.st_mode)) {
        EXPECT_EQ(After.st_size, Before.st_size);
    }
    EXPECT_FALSE(std::filesystem::exists(Link + ".target")) << "a link's target was created";
}

INSTANTIATE_TEST_SUITE_P(PortNames, ComNonTerminalTest, ::testing::ValuesIn(testsupport::NonTerminals()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
