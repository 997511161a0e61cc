// --summary-json from a record fed as a run feeds it: each count where a
// script reads it, for echo and for pairs, a port that would not open or
// names no port, and the status with its reason.

#include "cli/SummaryJson.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using TVerdict = TRunObserver::TVerdict;

TEST(SummaryJson, EchoCountsEveryVerdictWhereAScriptReadsIt)
{
    TRunRecord R(TTest::Echo, 0, false);
    R.Started();
    const auto Reply = [&R](const std::string& Probe, const std::string& Line, TVerdict V) {
        R.ProbeSent(Probe, static_cast<std::uint32_t>(Probe.size()));
        if (!Line.empty())
            R.LineArrived(Line, std::chrono::steady_clock::now());
        R.Judged({V, Line, Probe, {}});
    };
    // A count of its own for every verdict, so that no field can stand in for another.
    for (const char* P : {"1111", "1112", "1113", "1114"})
        Reply(P, P, TVerdict::Clean);
    Reply("2221", "2X21", TVerdict::Mismatch);
    Reply("2222", "2X22", TVerdict::Mismatch);
    Reply("2223", "2X23", TVerdict::Mismatch);
    Reply("3333", "", TVerdict::Timeout);
    Reply("4444", "3333", TVerdict::Mismatch); // the probe before: late
    Reply("4445", "4444", TVerdict::Mismatch); // late again
    R.ProbeSent("5555", 2);                    // short, and never judged

    TSummaryFacts F;
    F.Test = TTest::Echo;
    F.Line = "19200,7E1";
    F.Out.Given = "9";
    F.In.Given = "7";
    F.Connected = true;
    F.Status = base::TExitStatus::Failed;
    F.Why = "mismatches or timeouts";
    const TJson S = SummaryJson(F, R);
    EXPECT_EQ(S["schema"], SummarySchema);
    EXPECT_EQ(S["test"], "echo");
    EXPECT_EQ(S["line"], "19200,7E1");
    EXPECT_EQ(S["probes_sent"], 11);
    EXPECT_EQ(S["judged"], 10);
    EXPECT_EQ(S["in_flight_at_end"], 1);
    EXPECT_EQ(S["clean"], 4);
    EXPECT_EQ(S["mismatches"], 3);
    EXPECT_EQ(S["late"], 2);
    EXPECT_EQ(S["timeouts"], 1);
    EXPECT_EQ(S["round_trip_ms"]["count"], 9) << "a reply each but for the timeout";
    EXPECT_TRUE(S["refused"].empty());
    EXPECT_TRUE(S["outages"].empty());
    EXPECT_EQ(S["exit_status"], 1);
    EXPECT_EQ(S["why"], "mismatches or timeouts");
    EXPECT_TRUE(S["error"].is_null());
    EXPECT_FALSE(S.contains("pairs_written"));
}

// A device that answers, then falls silent: the timeout after a clean reply
// is a timeout in every report, though the last line it received (the one
// judged) is the probe before's.
TEST(SummaryJson, ATimeoutAfterACleanReplyIsNoLateReply)
{
    TRunRecord R(TTest::Echo, 0, true);
    R.Started();
    R.ProbeSent("1111", 4);
    R.LineArrived("1111", std::chrono::steady_clock::now());
    R.Judged({TVerdict::Clean, "1111", "1111", {}});
    R.ProbeSent("2222", 4);
    R.Judged({TVerdict::Timeout, "1111", "2222", {}});
    R.ProbeSent("3333", 4);
    R.Judged({TVerdict::Timeout, "1111", "3333", {}});
    ASSERT_EQ(R.Cases().size(), 3U);
    EXPECT_EQ(R.Cases()[0].Verdict, TRunRecord::TCaseVerdict::Clean);
    EXPECT_EQ(R.Cases()[1].Verdict, TRunRecord::TCaseVerdict::Timeout);
    EXPECT_EQ(R.Cases()[2].Verdict, TRunRecord::TCaseVerdict::Timeout);
    EXPECT_EQ(R.Late(), 0U);
    EXPECT_EQ(R.Timeouts(), 2U);
    const TJUnitSuite Suite = R.JUnitSuite("echo", {});
    ASSERT_EQ(Suite.Cases.size(), 3U);
    EXPECT_EQ(Suite.Cases[1].Type, "timeout");
    EXPECT_EQ(Suite.Cases[2].Type, "timeout");
}

TEST(SummaryJson, PairsCountWritesAndARefusedPortIsNamedWithItsCause)
{
    TRunRecord R(TTest::Pairs, 0, false);
    R.Started();
    R.PairSent("$GPGGA...\r\n$GPRMC...\r\n", 22);
    R.PairSent("$GPGGA...\r\n$GPRMC...\r\n", 5);

    TSummaryFacts F;
    F.Test = TTest::Pairs;
    F.Out.Given = "x9";
    F.Out.NoPort = "'x9' is not a valid integer value.";
    F.Status = base::TExitStatus::NotRun;
    F.Error = "an error";
    const TJson S = SummaryJson(F, R);
    EXPECT_EQ(S["test"], "pairs");
    EXPECT_FALSE(S.contains("in")) << "pairs have no in port";
    EXPECT_EQ(S["pairs_written"], 2);
    EXPECT_EQ(S["written_short"], 1);
    EXPECT_EQ(S["period_ms"]["count"], 1);
    ASSERT_EQ(S["refused"].size(), 1U);
    EXPECT_EQ(S["refused"][0]["side"], "out");
    EXPECT_EQ(S["refused"][0]["cause"], "not-a-port");
    EXPECT_EQ(S["refused"][0]["text"], "'x9' is not a valid integer value.");
    EXPECT_EQ(S["error"], "an error");
    EXPECT_EQ(S["exit_status"], 2);
    EXPECT_FALSE(S.contains("probes_sent"));
}

} // namespace
