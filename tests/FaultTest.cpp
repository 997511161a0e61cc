// Faults a serial bench meets every day: devices that vanish, peers that stop
// reading, floods, hostile bytes, odd port names, handlers that raise.

#include "run/HexDump.h"
#include "run/PairSentences.h"
#include "support/NonTerminals.h"
#include "support/TestRunFixture.h"
#include "support/WindowRunFixture.h"
#include "window/ByteText.h"

#include <QLabel>

#include <fcntl.h>

using namespace std::chrono_literals;
using testsupport::LongestStall;

namespace {

// Faults the run meets, heard without a window; those the window shows on
// its own are tested through it.
using RunFault = testsupport::TestRunFixture;
using FaultTest = testsupport::WindowRunFixture;

struct TVanish {
    const char* Name;
    bool OutGoes;
    bool InGoes;
};

class VanishDuringEcho : public RunFault, public ::testing::WithParamInterface<TVanish> {};

TEST_P(VanishDuringEcho, TimesOutOnceASecondWithoutSpinningAndRecovers)
{
    Far.SetRule(testsupport::EchoCr);
    Start();
    RunFor(300ms);
    ASSERT_EQ(CountStamped("Timeout."), 0U);
    const std::size_t From = LogLines().size();
    if (GetParam().OutGoes)
        Out->Vanish();
    if (GetParam().InGoes)
        In->Vanish();
    const auto Cpu = testsupport::CpuTime();
    RunFor(2600ms);
    EXPECT_LT(testsupport::CpuTime() - Cpu, 1000ms) << "busy loop on a dead device";
    const std::size_t Timeouts = CountStamped("Timeout.", From);
    EXPECT_GE(Timeouts, 1U);
    EXPECT_LE(Timeouts, 3U);
    EXPECT_EQ(LogLines(From).size(), Timeouts) << "only timeouts are logged";

    Stop();
    EXPECT_TRUE(testsupport::Stamped(LogLines().back(), "Disconnected."));
    Replug();
    const std::size_t Sent = Far.Probes.size();
    Start();
    EXPECT_TRUE(RunUntil([&] { return Far.Probes.size() >= Sent + 4; }));
    EXPECT_EQ(CountStamped("Timeout.", From + Timeouts), 0U);
}

INSTANTIATE_TEST_SUITE_P(Devices, VanishDuringEcho,
                         ::testing::Values(TVanish{"OutPort", true, false}, TVanish{"InPort", false, true},
                                           TVanish{"Both", true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(RunFault, OutPortVanishesDuringSendPairs)
{
    Start(TTest::Pairs);
    ASSERT_EQ(ReadOut(154).size(), 154U);
    Out->Vanish();
    const auto Cpu = testsupport::CpuTime();
    RunFor(2200ms);
    EXPECT_LT(testsupport::CpuTime() - Cpu, 900ms);
    EXPECT_EQ(LogLines().size(), 1U);
    EXPECT_EQ(Heard.Caption, RMCSentences[0]);
    Stop();
    Replug();
    Start(TTest::Pairs);
    EXPECT_EQ(ReadOut(154), GGASentences[0] + RMCSentences[0]);
}

// Fills the out port's far side, as a peer that stopped reading does.
void Stall(const testsupport::TPtyPort& Port)
{
    const int Fd = Port.Slave();
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
    const std::string Chunk(4096, 's');
    while (::write(Fd, Chunk.data(), Chunk.size()) > 0) {
    }
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
}

class StalledOutPort : public FaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(StalledOutPort, SendsGiveUpAndTheWindowKeepsAnswering)
{
    Stall(*Out);
    Start(GetParam());
    // A tick holds the loop for its sends: at 19200 baud, each gives up after
    // its wire time and a second, and a pair tick sends twice.
    const auto Stall = LongestStall(
        [&] {
            Far.Step();
            return false;
        },
        3s);
    EXPECT_LT(Stall, 2600ms);
    PostClick();
    const auto Posted = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return Form->ConnectButton()->text() == "Connect"; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - Posted, 2600ms) << "the click waited too long";
    EXPECT_TRUE(Stamped(LogLines().back(), "Disconnected."));
    if (GetParam() == 0) {
        EXPECT_GE(CountStamped("Timeout."), 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(Tests, StalledOutPort, ::testing::Values(0, 1),
                         [](const auto& Info) { return Info.param == 0 ? "Echo" : "Pairs"; });

TEST_F(FaultTest, EveryByteValueInAReplyReachesTheReportIntact)
{
    std::string Hostile;
    for (int B = 0; B < 256; ++B)
        if (B != '\r')
            Hostile += static_cast<char>(B);
    Far.SetRule([&](const std::string& P, int I) { return (I == 0 ? Hostile : P) + "\r"; });
    Start(0);
    ASSERT_TRUE(RunUntil([&] { return CountStamped("Data mismatch:") >= 1; }));
    const auto Lines = LogLines();
    ASSERT_GE(Lines.size(), 5U);
    EXPECT_EQ(Lines[2], Hostile + " <> " + Far.Probes[0]);
    EXPECT_EQ(Lines[3], HexDump(Hostile) + " <> " + HexDump(Far.Probes[0]));
    EXPECT_EQ(ByteText(Lines[2]).size(), static_cast<qsizetype>(Lines[2].size()));
}

TEST_F(FaultTest, HostilePortTextIsReportedAsTypedAndOpensNothing)
{
    for (const QString& Text : {QString::fromUtf8("９"), QStringLiteral("9\u0000"), QStringLiteral("COM9"),
                                QStringLiteral("../../dev/ttyS0"), QStringLiteral("$(touch x)"),
                                QStringLiteral("9;7"), QString(300, QLatin1Char('9'))}) {
        SCOPED_TRACE(Text.toStdString());
        Reports.clear();
        Form->SetTestRadiosItemIndex(1);
        Form->OutPortEdit()->setText(Text);
        Click();
        EXPECT_EQ(Reports, (std::vector<std::string>{"'" + Form->OutPortEdit()->text().toStdString()
                                                     + "' is not a valid integer value"}));
        EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
    }
    EXPECT_EQ(Form->Log().Count(), 0U);
}

class NonTerminalPort : public testsupport::WindowFixture,
                        public ::testing::WithParamInterface<testsupport::TNonTerminal> {};

TEST_P(NonTerminalPort, GivesTheNormalFailureLines)
{
    GetParam().Make(Ports.PathOf(5));
    Choose(1, "5");
    Click();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Failed to connect to COM5.",
                                                    "Please check the settings and try again."}));
}

INSTANTIATE_TEST_SUITE_P(PortNames, NonTerminalPort, ::testing::ValuesIn(testsupport::NonTerminals()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FaultTest, AnExceptionInTheTickStopsItUntilTheNextLine)
{
    Start(0); // the log now holds its one line
    Form->Log().SetLimit(1);
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() == 1; }));
    // The silent far end makes the next tick log "Timeout.", which the full log refuses.
    ASSERT_TRUE(RunUntil([&] { return !Reports.empty(); }, 3s));
    EXPECT_EQ(Reports, (std::vector<std::string>{"Unable to insert a line"}));
    EXPECT_EQ(Form->Run().TestTime().Interval(), 0U);
    RunFor(1500ms);
    EXPECT_EQ(Far.Probes.size(), 1U) << "the tick went on after the exception";
    EXPECT_EQ(Reports.size(), 1U);
    // A line arriving brings the tick back, and it raises at the report again.
    In->Write("late\r");
    ASSERT_TRUE(RunUntil([&] { return Reports.size() == 2; }, 3s));
    EXPECT_EQ(Far.Probes.size(), 1U);
    Form->Log().SetLimit(1000);
    In->Write("again\r");
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() == 2; }, 3s));
    Click();
}

TEST_F(RunFault, AnExceptionFromOnLineReachesTheReportAndThePumpGoesOn)
{
    Start();
    std::vector<std::string> Seen;
    TestRun.InCom().SetOnLine([&](const std::string& Line) {
        Seen.push_back(Line);
        if (Line == "bad")
            throw std::runtime_error("line handler failed");
    });
    In->Write("bad\rgood\r");
    ASSERT_TRUE(RunUntil([&] { return Seen.size() == 2; }, 3s));
    EXPECT_EQ(Seen, (std::vector<std::string>{"bad", "good"}));
    // The port's poll timer delivers lines, and so does the test's tick when it
    // comes first (a busy machine): the exception reaches the report the one
    // that delivered it answers to, the platform's or the run's, once.
    std::vector<std::string> Reported = Reports;
    Reported.insert(Reported.end(), Heard.Errors.begin(), Heard.Errors.end());
    EXPECT_EQ(Reported, (std::vector<std::string>{"line handler failed"}));
    EXPECT_TRUE(TestRun.InCom().Received().empty());
    Stop();
}

} // namespace
