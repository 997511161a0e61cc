// Floods: a peer that sends far more than a person would read, as fast as
// the kernel takes it. Each keeps the pseudo-terminal layer busy for seconds,
// so CTest runs them alone.

#include "support/TestRunFixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using testsupport::LongestStall;

namespace {

using FloodTest = testsupport::TestRunFixture;

// Pushes data into the in port from a second thread while the test's own thread pumps the event
// loop, because writes this large block until the other end is drained. One test numbers its lines
// to check count and order; the other holds back the carriage return and looks at what stays
// buffered. Both join the writer before judging the outcome.
TEST_F(FloodTest, FloodOfShortLinesIsDeliveredWholeAndInOrder)
{
    Start();
    std::size_t Count = 0;
    bool InOrder = true;
    TestRun.InCom().SetOnLine([&](const std::string& Line) {
        // Count is also the number expected next, so the third line must be "L2"; one mismatch
        // leaves InOrder false for good.
        InOrder = InOrder && Line == "L" + std::to_string(Count);
        ++Count;
        TestRun.InComLine(Line);
    });
    constexpr std::size_t Target = 20U * 1024 * 1024;
    std::atomic<std::size_t> Lines{0};
    std::atomic<bool> Done{false};
    std::thread Writer([&] {
        std::string Batch;
        std::size_t Bytes = 0;
        std::size_t N = 0;
        while (Bytes < Target) {
            Batch.clear();
            while (Batch.size() < 64 * 1024)
                Batch += "L" + std::to_string(N++) + "\r";
            In->Write(Batch);
            Bytes += Batch.size();
        }
        // Stored before Done: the other way round, the loop could see Done with Lines still 0 and
        // stop early.
        Lines = N;
        Done = true;
    });
    const std::size_t Before = testsupport::ResidentBytes();
    const auto Stall = LongestStall(
        [&] {
            Far.Step();
            return Done && Count >= Lines;
        },
        120s);
    Writer.join();
    EXPECT_EQ(Count, Lines.load());
    EXPECT_TRUE(InOrder);
    EXPECT_LT(Stall, 1000ms) << "the run stopped answering";
    EXPECT_LT(testsupport::ResidentBytes(), Before + 64U * 1024 * 1024) << "memory grew with the flood";
    Stop();
}

TEST_F(FloodTest, AMegabyteWithoutCarriageReturnIsKeptWholeUntilOneComes)
{
    Start();
    const std::string Big(1024 * 1024, 'a');
    std::thread Writer([&] { In->Write(Big); }); // more than a pty holds: the loop must drain it
    const bool Whole = RunUntil([&] { return TestRun.InCom().Received().size() == Big.size(); });
    // Joined ahead of the ASSERT, which returns on failure; destroying a thread still joinable
    // would terminate the whole program.
    Writer.join();
    ASSERT_TRUE(Whole);
    RunFor(100ms);
    EXPECT_EQ(TestRun.LatestReceived(), "");
    In->Write("\r");
    ASSERT_TRUE(RunUntil([&] { return CountStamped("Data mismatch:") >= 1; }));
    const auto Lines = LogLines();
    const auto Report = std::find_if(Lines.begin(), Lines.end(), [&](const std::string& L) {
        return testsupport::Stamped(L, "Data mismatch:");
    });
    ASSERT_NE(Report, Lines.end());
    // The 4 is the length of " <> ", so 1048580 characters are compared.
    EXPECT_EQ((Report + 1)->substr(0, Big.size() + 4), Big + " <> ");
}

} // namespace
