// A run without a window, as portbench-cli drives it: what ends a run, what
// a count means, and the round trip it measures.

#include "base/Exceptions.h"
#include "base/TickTimer.h"
#include "cli/HeadlessRun.h"
#include "cli/RunRecord.h"
#include "support/TestRunFixture.h"

#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;

namespace {

class HeadlessRun : public testsupport::TestRunFixture {
protected:
    std::string Out;
    std::string Err;

    // Runs as portbench-cli does, the far end playing meanwhile.
    int Run(const TRunOptions& Options)
    {
        QTimer Stepper;
        QObject::connect(&Stepper, &QTimer::timeout, [this] { Far.Step(); });
        Stepper.start(1);
        char* OutText = nullptr;
        char* ErrText = nullptr;
        std::size_t OutSize = 0;
        std::size_t ErrSize = 0;
        FILE* OutFile = ::open_memstream(&OutText, &OutSize);
        FILE* ErrFile = ::open_memstream(&ErrText, &ErrSize);
        const int Status = base::Code(RunHeadless(TestRun, Options, OutFile, ErrFile));
        std::fclose(OutFile);
        std::fclose(ErrFile);
        Out.assign(OutText, OutSize);
        Err.assign(ErrText, ErrSize);
        std::free(OutText);
        std::free(ErrText);
        return Status;
    }
};

TEST_F(HeadlessRun, AnErrorReportEndsTheRunWithItsWordingAndStatusTwo)
{
    // An error from outside the run's own ticks, as a port's poll timer
    // raises one, once the silent far end has had its first probe.
    base::TTimer Failing;
    Failing.SetInterval(300);
    Failing.SetOnTimer([] { throw base::EOutOfResources("Not enough timers available"); });
    TRunOptions Options;
    Options.Duration = 60;
    const auto Began = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(Options), 2) << Err;
    EXPECT_LT(std::chrono::steady_clock::now() - Began, 30s) << "the run went on after the error";
    EXPECT_EQ(Err.substr(0, Err.find('\n') + 1), "Not enough timers available.\n") << Err;
    EXPECT_NE(Err.find("probes sent: 1, judged: 0"), std::string::npos) << Err;
    EXPECT_NE(Err.find("\n1 probe was in flight when the run ended: not judged\n"), std::string::npos) << Err;
}

TEST_F(HeadlessRun, ACountOfProbesSendsThatManyAndNoMore)
{
    Far.SetRule(testsupport::EchoCr);
    TRunOptions Options;
    Options.Count = 5;
    EXPECT_EQ(Run(Options), 0) << Err;
    RunFor(300ms);
    EXPECT_EQ(Far.Probes.size(), 5U);
    EXPECT_NE(Err.find("probes sent: 5, judged: 5, clean: 5,"), std::string::npos) << Err;
}

// A far end that answers each probe 150 ms late: the wire's round trip says
// so, as near as the far end keeps its time, and the delivered one is the
// wire's and the pump's rhythm; the gap from reply to next probe stays short.
TEST_F(HeadlessRun, RoundTripsOnTheWireAndAsDeliveredAndEachProbeHasATimingsRow)
{
    Far.SetRule(testsupport::EchoCr, 150ms);
    const QTemporaryDir Work;
    TRunOptions Options;
    Options.Count = 4;
    Options.Timings = Work.path().toStdString() + "/timings.csv";
    EXPECT_EQ(Run(Options), 0) << Err;
    const auto Wire = Err.find("round trip on the wire: p50 ");
    const auto Delivered = Err.find("round trip as delivered: p50 ");
    ASSERT_NE(Wire, std::string::npos) << Err;
    ASSERT_NE(Delivered, std::string::npos) << Err;
    const double WireP50 = std::stod(Err.substr(Wire + 28));
    EXPECT_GE(WireP50, 150.0) << Err;
    EXPECT_LT(WireP50, 175.0) << "the wire's figure holds the pump's rhythm: " << Err;
    EXPECT_GE(std::stod(Err.substr(Delivered + 29)), WireP50) << Err;
    const auto Gap = Err.find("reply to next probe: p50 ");
    ASSERT_NE(Gap, std::string::npos) << Err;
    EXPECT_LT(std::stod(Err.substr(Gap + 25)), 150.0) << Err;

    std::ifstream Csv(Options.Timings);
    std::string Line;
    std::getline(Csv, Line);
    EXPECT_EQ(Line, "probe,sent_s,reply_s,round_trip_ms,verdict,probe_text,reply_text,wire_round_trip_ms");
    int Rows = 0;
    while (std::getline(Csv, Line)) {
        ++Rows;
        std::istringstream Fields(Line);
        std::string Number, Sent, Reply, RoundTrip, Verdict;
        std::getline(Fields, Number, ',');
        std::getline(Fields, Sent, ',');
        std::getline(Fields, Reply, ',');
        std::getline(Fields, RoundTrip, ',');
        std::getline(Fields, Verdict, ',');
        std::string Text;
        std::getline(Fields, Text);
        EXPECT_EQ(Number, std::to_string(Rows));
        // The probe as it went out, five numbers, quoted; and the same line came back.
        std::smatch M;
        ASSERT_TRUE(std::regex_match(Text, M, std::regex(R"(("\d+=\d+,\d+,\d+,\d+"),(.*),([0-9.]+))")))
            << Line;
        EXPECT_EQ(M[2].str(), M[1].str()) << Line;
        EXPECT_GE(std::stod(M[3].str()), 150.0) << Line;
        EXPECT_LE(std::stod(M[3].str()), std::stod(RoundTrip)) << Line;
        EXPECT_EQ(Verdict, "clean") << Line;
        EXPECT_NEAR((std::stod(Reply) - std::stod(Sent)) * 1000, std::stod(RoundTrip), 0.01) << Line;
        EXPECT_GE(std::stod(RoundTrip), 150.0) << Line;
    }
    EXPECT_EQ(Rows, 4);
}

} // namespace

namespace {

// A stalled line makes a write give up with bytes still queued: the run fails,
// and its summary must say why, since nothing else on screen does.
TEST(RunRecordTest, AWriteThatFellShortFailsTheRunAndTheSummarySaysSo)
{
    TRunRecord Pairs(TTest::Pairs, 0, false);
    Pairs.Started();
    Pairs.PairSent("$GPGGA\r\n$GPRMC\r\n", 16);
    EXPECT_FALSE(Pairs.Failed());
    EXPECT_EQ(Pairs.Summary().find("written short"), std::string::npos);
    Pairs.PairSent("$GPGGA\r\n$GPRMC\r\n", 3);
    EXPECT_TRUE(Pairs.Failed());
    EXPECT_NE(Pairs.Summary().find("written short: 1"), std::string::npos) << Pairs.Summary();

    TRunRecord Echo(TTest::Echo, 0, false);
    Echo.Started();
    Echo.ProbeSent("1234", 2);
    Echo.LineArrived("1234", std::chrono::steady_clock::now());
    Echo.Judged({TRunObserver::TVerdict::Clean, "1234", "1234", {}});
    EXPECT_TRUE(Echo.Failed());
    EXPECT_NE(Echo.Summary().find("written short: 1"), std::string::npos) << Echo.Summary();
}

// A run that ends between a reply's arrival and its judgement (a signal
// then) times as many replies as it judged.
TEST(RunRecordTest, ARoundTripCountsOnceItsProbeIsJudged)
{
    TRunRecord Echo(TTest::Echo, 0, false);
    Echo.Started();
    Echo.ProbeSent("1", 1);
    Echo.LineArrived("1", std::chrono::steady_clock::now());
    Echo.Judged({TRunObserver::TVerdict::Clean, "1", "1", {}});
    Echo.ProbeSent("2", 1);
    Echo.LineArrived("2", std::chrono::steady_clock::now());
    EXPECT_EQ(Echo.Done(), 1U);
    EXPECT_EQ(Echo.RoundTrip().Count(), 1U) << Echo.Summary();
    Echo.Judged({TRunObserver::TVerdict::Clean, "2", "2", {}});
    EXPECT_EQ(Echo.RoundTrip().Count(), 2U) << Echo.Summary();
}

} // namespace
