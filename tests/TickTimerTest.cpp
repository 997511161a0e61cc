// The tick timer: when it ticks, and what each assignment does to the countdown.

#include "base/TickTimer.h"
#include "base/ErrorReport.h"
#include "testkit/EventLoop.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using testsupport::Spin;
using testsupport::WaitUntil;
using TClock = std::chrono::steady_clock;

namespace {

class TickTimerTest : public ::testing::Test {
protected:
    base::TTimer Timer;
    std::vector<TClock::time_point> Ticks;
    TClock::time_point Start = TClock::now();

    // Assigning the handler restarts the countdown, so where a test calls this is part of its
    // timing.
    void Count()
    {
        Timer.SetOnTimer([this] { Ticks.push_back(TClock::now()); });
    }
    // Measured from the Start the test set last. With no tick yet, at() throws, so wait for one
    // first.
    [[nodiscard]] std::chrono::milliseconds FirstTickAfterStart() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Ticks.at(0) - Start);
    }
};

// Assigning what the timer already has restarts nothing: the tick stays at
// ~300 ms, not ~450.
TEST_F(TickTimerTest, AssigningTheValueItHasKeepsTheCountdown)
{
    const std::pair<const char*, std::function<void(base::TTimer&)>> Cases[] = {
        {"the same interval", [](base::TTimer& T) { T.SetInterval(300); }},
        {"the same Enabled value", [](base::TTimer& T) { T.SetEnabled(true); }},
    };
    for (const auto& [Name, Assign] : Cases) {
        Ticks.clear();
        // Without a handler nothing counts down, so the countdown of this case begins at Count(),
        // just after Start is taken.
        Timer.SetOnTimer(nullptr);
        Timer.SetInterval(300);
        Start = TClock::now();
        Count();
        Spin(150ms);
        Assign(Timer);
        ASSERT_TRUE(WaitUntil([&] { return !Ticks.empty(); }, 2s)) << Name;
        // 420 ms allows a tick due at 300 to come 120 ms late, and still lies below the 450 a
        // restart would give.
        EXPECT_LT(FirstTickAfterStart(), 420ms) << Name;
    }
}

TEST(TickTimerRefused, AThreadWithoutAnEventLoopGetsNoTimerAndTheAssignmentRaises)
{
    // A plain thread has no event dispatcher: the system has no timer to give.
    std::string Raised;
    // Starts as false, so a true at the end must have been read from the timer.
    bool EnabledAfter = false;
    std::thread([&] {
        // Made inside the thread, so that it belongs to the thread without a dispatcher.
        base::TTimer Timer;
        Timer.SetInterval(10);
        // The interval alone starts nothing; the handler completes the conditions and brings the
        // error. It must be caught here, as an exception leaving a thread's function ends the
        // program.
        try {
            Timer.SetOnTimer([] {});
        } catch (const std::exception& E) {
            Raised = E.what();
        }
        EnabledAfter = Timer.Enabled();
    }).join();
    EXPECT_EQ(Raised, "Not enough timers available");
    EXPECT_TRUE(EnabledAfter) << "Enabled still reads true although no ticks come";
}

TEST_F(TickTimerTest, EachRestartingAssignmentRestartsTheCountdown)
{
    struct TCase {
        const char* Name;
        std::function<void(base::TTimer&)> Assign;
    };
    // 301, not 300: assigning the interval it already has would restart nothing.
    const std::vector<TCase> Cases{
        {"NewInterval", [](base::TTimer& T) { T.SetInterval(301); }},
        {"EnabledAgain",
         [](base::TTimer& T) {
             T.SetEnabled(false);
             T.SetEnabled(true);
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Ticks.clear();
        Timer.SetInterval(300);
        Count();
        Spin(150ms);
        // Taken halfway through the first countdown. Left running, that would tick about 150 ms
        // from here; a restarted one takes 300, and 280 tells them apart.
        Start = TClock::now();
        Case.Assign(Timer);
        ASSERT_TRUE(WaitUntil([&] { return !Ticks.empty(); }, 2s));
        EXPECT_GE(FirstTickAfterStart(), 280ms);
        Timer.SetEnabled(false);
    }
}

// Unlike the interval and Enabled, a handler counts as a new assignment even when it does the same
// as the old one.
TEST_F(TickTimerTest, HandlerAssignmentRestartsEvenWithTheSameHandler)
{
    Timer.SetInterval(300);
    Count();
    Spin(150ms);
    Start = TClock::now();
    Count();
    ASSERT_TRUE(WaitUntil([&] { return !Ticks.empty(); }, 2s));
    EXPECT_GE(FirstTickAfterStart(), 280ms);
}

TEST_F(TickTimerTest, NoTicksWithoutIntervalEnabledOrHandler)
{
    // One condition is missing in each wait. In between, all three hold for a moment, but no event
    // loop runs then, so no tick can be delivered.
    Timer.SetInterval(5);
    Spin(50ms); // no handler
    Count();
    Timer.SetInterval(0);
    Spin(50ms);
    Timer.SetInterval(5);
    Timer.SetEnabled(false);
    Spin(50ms);
    EXPECT_TRUE(Ticks.empty());
    Timer.SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return !Ticks.empty(); }, 2s));
}

TEST_F(TickTimerTest, MissedExpirationsGiveOneTick)
{
    Timer.SetInterval(10);
    Count();
    std::this_thread::sleep_for(200ms); // busy: twenty expirations pass
    // One tick for all that was missed, and perhaps one more that falls due during these 5 ms.
    Spin(5ms);
    EXPECT_LE(Ticks.size(), 2U);
    EXPECT_GE(Ticks.size(), 1U);
}

TEST_F(TickTimerTest, OneMillisecondIntervalIsPrecise)
{
    Timer.SetInterval(1);
    Count();
    Spin(200ms);
    // A coarse timer would give about 13 ticks at a 15 ms granularity.
    EXPECT_GT(Ticks.size(), 40U);
}

TEST_F(TickTimerTest, ExceptionFromTheHandlerGoesToTheReport)
{
    std::vector<std::string> Reports;
    base::SetOnException([&](const std::string& M) { Reports.push_back(M); });
    Timer.SetInterval(5);
    Timer.SetOnTimer([&] {
        // Off before the throw, so that a second expiration cannot add a second report.
        Timer.SetEnabled(false);
        throw std::runtime_error("tick failed");
    });
    EXPECT_TRUE(WaitUntil([&] { return !Reports.empty(); }, 2s));
    // The hook is global and refers to the local Reports, so it must go before the test returns.
    base::SetOnException(nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"tick failed"}));
}

} // namespace
