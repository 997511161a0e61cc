// The Echo Test end to end on the run alone, with the test playing the far end on ptys.

#include "run/HexDump.h"
#include "run/MTRandomity.h"
#include "support/TestRunFixture.h"

#include <optional>
#include <regex>
#include <thread>

using namespace std::chrono_literals;

namespace {

using testsupport::Stamped;
using testsupport::TReplyRule;

class EchoTest : public testsupport::TestRunFixture {
protected:
    // The four lines of a mismatch report starting at line At.
    void ExpectMismatch(std::size_t At, const std::string& Received, const std::string& Sent) const
    {
        const auto Lines = LogLines();
        ASSERT_GE(Lines.size(), At + 4);
        EXPECT_TRUE(Stamped(Lines[At], "Data mismatch:")) << Lines[At];
        EXPECT_EQ(Lines[At + 1], Received + " <> " + Sent);
        EXPECT_EQ(Lines[At + 2], HexDump(Received) + " <> " + HexDump(Sent));
        EXPECT_EQ(Lines[At + 3], "");
    }
};

const TReplyRule Echo = testsupport::EchoCr;
const TReplyRule EchoCrLf = [](const std::string& P, int) { return P + "\r\n"; };

TEST_F(EchoTest, PromptEchoCyclesFastAndLogsNothing)
{
    // Seeding before Start() fixes the numbers drawn, which makes the first probe below
    // predictable.
    MTSeed(1);
    Far.SetRule(Echo);
    Start();
    RunFor(1500ms);
    // Silence brings about one probe a second, which would give two or so in this time. Five or
    // more show that a matching reply brings on the next probe without waiting for the timeout.
    ASSERT_GE(Far.Probes.size(), 5U) << "the next probe does not follow the reply";
    EXPECT_EQ(Far.Probes[0], "3796174982=4182529786,2180050607,3809380472,2960793660");
    const std::regex Shape(R"(\d{1,10}=\d{1,10},\d{1,10},\d{1,10},\d{1,10})");
    for (const std::string& P : Far.Probes)
        EXPECT_TRUE(std::regex_match(P, Shape)) << P;
    const auto Lines = LogLines();
    ASSERT_EQ(Lines.size(), 1U) << Lines.back();
    EXPECT_TRUE(Stamped(Lines[0], "Connected, testing..."));
    EXPECT_EQ(Heard.Caption, TestRun.LatestSent());
}

TEST_F(EchoTest, CrLfEchoLeavesAnLfThatStartsEveryLaterReply)
{
    Far.SetRule(EchoCrLf);
    Start();
    ASSERT_TRUE(RunUntil([&] { return CountStamped("Data mismatch:") >= 2; }));
    // The first reply matched; the second came back as LF + probe.
    ExpectMismatch(1, "\n" + Far.Probes[1], Far.Probes[1]);
    EXPECT_EQ(LogLines()[3].substr(0, 3), "0A ");
    EXPECT_EQ(CountStamped("Timeout."), 0U);
}

TEST_F(EchoTest, AChangedByteGivesTheFourLineReport)
{
    Far.SetRule([](const std::string& P, int I) {
        std::string R = P;
        if (I == 1)
            R[0] = R[0] == '9' ? '8' : static_cast<char>(R[0] + 1);
        return R + "\r";
    });
    Start();
    // Waiting for more than three probes lets later, unaltered replies be judged too, so the count
    // of one below covers them.
    ASSERT_TRUE(RunUntil([&] { return CountStamped("Data mismatch:") >= 1 && Far.Probes.size() > 3; }));
    std::string Changed = Far.Probes[1];
    Changed[0] = Changed[0] == '9' ? '8' : static_cast<char>(Changed[0] + 1);
    ExpectMismatch(1, Changed, Far.Probes[1]);
    // Each dump ends with a blank: two blanks before the "<>".
    EXPECT_NE(LogLines()[3].find("  <> "), std::string::npos);
    EXPECT_EQ(LogLines()[3].back(), ' ');
    EXPECT_EQ(CountStamped("Data mismatch:"), 1U) << "the test did not go on";
}

TEST_F(EchoTest, ZeroCrAndLfBytesInAReplyReachTheReportIntact)
{
    // The literal is split after the zero byte, since "\02" would be read as a single octal
    // escape. The length of 5 keeps the bytes after the zero. The CR added behind them ends the
    // reply and is not part of what is compared.
    Far.SetRule([](const std::string& P, int I) {
        return I == 0 ? std::string("1\0"
                                    "2\n\xFF",
                                    5)
                            + "\r"
                      : P + "\r";
    });
    Start();
    ASSERT_TRUE(RunUntil([&] { return CountStamped("Data mismatch:") >= 1; }));
    const std::string Reply("1\0"
                            "2\n\xFF",
                            5);
    ExpectMismatch(1, Reply, Far.Probes[0]);
    EXPECT_EQ(LogLines()[3].substr(0, 15), "31 00 32 0A FF ");
}

TEST_F(EchoTest, SilenceGivesOneTimeoutASecond)
{
    Start();
    RunFor(2600ms);
    const std::size_t Timeouts = CountStamped("Timeout.");
    EXPECT_GE(Timeouts, 1U);
    EXPECT_LE(Timeouts, 3U);
    EXPECT_EQ(LogLines().size(), 1 + Timeouts) << "something else was logged";
    // Each timeout sends the next probe, and the newest one is still open.
    EXPECT_EQ(Far.Probes.size(), Timeouts + 1);
}

TEST_F(EchoTest, ALateReplyIsATimeoutThenAMismatchAgainstTheNewerProbe)
{
    // The reply takes longer than the one second allowed. Probe 0 times out and probe 1 goes out
    // before the answer to probe 0 arrives, which is then compared with probe 1.
    Far.SetRule(Echo, 1200ms);
    Start();
    ASSERT_TRUE(RunUntil([&] { return CountStamped("Data mismatch:") >= 1; }));
    const auto Lines = LogLines();
    EXPECT_TRUE(Stamped(Lines[1], "Timeout.")) << Lines[1];
    ExpectMismatch(2, Far.Probes[0], Far.Probes[1]);
}

TEST_F(EchoTest, AnLfLeftOverFromTheLastRunStartsTheFirstReplyOfTheNext)
{
    Far.SetRule(EchoCrLf);
    Start();
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() == 1; }));
    // The reply is delivered; its LF waits in the port object.
    ASSERT_TRUE(RunUntil([&] { return TestRun.InCom().Received() == "\n"; }));
    Stop();
    EXPECT_TRUE(Stamped(LogLines().back(), "Disconnected."));
    EXPECT_EQ(TestRun.InCom().Received(), "\n");
    // From here replies end in a bare CR, so the LF kept from the first run can spoil only one
    // reply.
    Far.SetRule(Echo);
    const std::size_t From = LogLines().size();
    const std::size_t Sent = Far.Probes.size();
    Start();
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() >= Sent + 4; }));
    ASSERT_EQ(CountStamped("Data mismatch:", From), 1U);
    ExpectMismatch(From + 1, "\n" + Far.Probes[Sent], Far.Probes[Sent]);
}

TEST_F(EchoTest, ACompleteLineLeftUndeliveredIsTheFirstTicksMismatchAgainstNothing)
{
    Start(); // the far end stays silent
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() == 1; }));
    // A line comes in and is collected, but Disconnect comes before its delivery.
    In->Write("left\r");
    std::this_thread::sleep_for(20ms);
    TestRun.InCom().Poll();
    std::this_thread::sleep_for(20ms);
    TestRun.InCom().Poll();
    ASSERT_EQ(TestRun.InCom().Received(), "left\r");
    Stop();
    const std::size_t From = LogLines().size();
    Start();
    // The second probe is awaited because the first may still be the one from the run before.
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() >= 2; }));
    ASSERT_EQ(CountStamped("Data mismatch:", From), 1U);
    // No probe had been sent in this run when the line was judged, so the right side of the report
    // is empty, in the dump as well.
    ExpectMismatch(From + 1, "left", "");
}

TEST_F(EchoTest, OnlyTheLatestOfSeveralLinesIsJudged)
{
    // The first answer brings three lines at once. The last is the right one and the two before it
    // are passed over, so no mismatch is logged.
    Far.SetRule(
        [](const std::string& P, int I) { return I == 0 ? "wrong\rwrong too\r" + P + "\r" : P + "\r"; });
    Start();
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() >= 4; }));
    EXPECT_EQ(CountStamped("Data mismatch:"), 0U);
}

TEST_F(EchoTest, DisconnectEndsTheCycleWithoutReportingTheOpenProbe)
{
    Start();
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() == 1; }));
    Stop();
    // Longer than the one second timeout, so a cycle still running would have logged the open
    // probe and sent another.
    RunFor(1300ms);
    EXPECT_EQ(Far.Probes.size(), 1U);
    EXPECT_EQ(CountStamped("Timeout."), 0U);
    EXPECT_FALSE(TestRun.TestTime().Enabled());
}

} // namespace
