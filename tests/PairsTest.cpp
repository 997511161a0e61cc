// Send Pairs: the recorded sentences and what each tick writes.

#include "run/PairSentences.h"
#include "support/TestRunFixture.h"

using namespace std::chrono_literals;

namespace {

using PairsTest = testsupport::TestRunFixture;

// The run with a live clock: each pair carries the clock's moment.
TEST_F(PairsTest, APairClockStampsEachPair)
{
    const std::chrono::system_clock::time_point At{std::chrono::milliseconds(1797488473045)};
    TestRun.SetPairClock([At] { return At; });
    Start(TTest::Pairs);
    std::string Wire;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            Wire += Out->ReadAvailable();
            return Wire.find("\r\n", Wire.find("$GPRMC")) != std::string::npos;
        },
        2500ms));
    // 2026-12-17 06:21:13.045 UTC, with the checksums made anew by hand.
    EXPECT_EQ(Wire.rfind("$GPGGA,062113.045,4044.36632,N,07400.10986,W,1,12,0.70,00021.9,M,-034.2,M,,*6D\r\n"
                         "$GPRMC,062113.045,A,4044.36632,N,07400.10986,W,006.8,116.0,171226,,,A*70\r\n",
                         0),
              0U)
        << Wire;
}

TEST_F(PairsTest, EachTickWritesTheNewestPairGgaFirst)
{
    Start(TTest::Pairs);
    ASSERT_EQ(TestRun.OutCom().State(), TComState::Open);
    std::string Wire;
    testsupport::WaitUntil(
        [&] {
            Wire += Out->ReadAvailable();
            EXPECT_EQ(TestRun.InCom().State(), TComState::Closed) << "the in port was opened";
            return false;
        },
        2500ms);
    const std::string Pair = GGASentences[0] + RMCSentences[0];
    ASSERT_EQ(Pair.size(), 154U);
    ASSERT_EQ(Wire.size() % Pair.size(), 0U) << Wire;
    const std::size_t Pairs = Wire.size() / Pair.size();
    // One at the start, then one a second.
    EXPECT_GE(Pairs, 2U);
    EXPECT_LE(Pairs, 4U);
    for (std::size_t I = 0; I < Pairs; ++I)
        EXPECT_EQ(Wire.substr(I * Pair.size(), Pair.size()), Pair);
    EXPECT_EQ(Heard.Caption, RMCSentences[0]);
    EXPECT_EQ(TestRun.LatestSent(), RMCSentences[0]);
    EXPECT_EQ(LogLines().size(), 1U);
    Stop();
    testsupport::Spin(50ms);
    (void)Out->ReadAvailable();
    testsupport::Spin(1200ms);
    EXPECT_EQ(Out->ReadAvailable(), "") << "pairs went on after Disconnect";
    // The label keeps the last sentence sent.
    EXPECT_EQ(Heard.Caption, RMCSentences[0]);
}

} // namespace
