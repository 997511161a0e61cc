// The event loop's watch of a descriptor: when its handler runs.

#include "base/Watch.h"
#include "testkit/EventLoop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::Spin;
using testsupport::WaitUntil;

namespace {

// Each test gets a fresh non-blocking pipe with a watch on its read end; Put feeds the other end,
// the loop is spun, and Calls shows how often the handler ran.
class WatchTest : public ::testing::Test {
protected:
    int Fds[2] = {-1, -1};
    int Calls = 0;
    bool Drain = true;
    std::unique_ptr<base::TWatch> Watch;

    void SetUp() override
    {
        ASSERT_EQ(::pipe2(Fds, O_NONBLOCK | O_CLOEXEC), 0);
        Watch = base::TWatch::New(Fds[0], [this] {
            ++Calls;
            char Byte = 0;
            // Stops at -1 on an empty pipe or 0 at end of file; without O_NONBLOCK the read after
            // the last byte would block the loop.
            while (Drain && ::read(Fds[0], &Byte, 1) > 0) {
            }
        });
    }
    void TearDown() override
    {
        // The watch goes first, while the descriptor it was given is still open.
        Watch.reset();
        ::close(Fds[0]);
        ::close(Fds[1]);
    }
    void Put() { ASSERT_EQ(::write(Fds[1], "x", 1), 1); }
};

TEST_F(WatchTest, RunsOnInputOnlyWhileEnabled)
{
    Put();
    Spin(50ms);
    EXPECT_EQ(Calls, 0) << "a new watch starts disabled";
    Watch->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Calls == 1; }, 2s));
    Spin(50ms);
    EXPECT_EQ(Calls, 1) << "nothing new came";
    Watch->SetEnabled(false);
    Put();
    Spin(50ms);
    EXPECT_EQ(Calls, 1);
    Watch->SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return Calls == 2; }, 2s)) << "input waiting when it is enabled again";
}

TEST_F(WatchTest, RunsAgainWhileInputStaysAndOnHangUp)
{
    Drain = false;
    Watch->SetEnabled(true);
    Put();
    EXPECT_TRUE(WaitUntil([&] { return Calls >= 3; }, 2s)) << "a byte left unread is seen each round";
    Drain = true;
    ASSERT_TRUE(WaitUntil([&] { return Calls >= 4; }, 2s));
    const int Drained = Calls;
    Spin(50ms);
    EXPECT_EQ(Calls, Drained);
    ::close(Fds[1]);
    // Closing the old number again could hit an unrelated descriptor that reused it.
    Fds[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC); // for TearDown
    EXPECT_TRUE(WaitUntil([&] { return Calls > Drained; }, 2s)) << "the writer gone is news to a reader";
}

TEST_F(WatchTest, ALetGoWatchRunsNoMore)
{
    Watch->SetEnabled(true);
    Put();
    // The byte is already waiting and the watch enabled, so only this reset, before the loop
    // turns, keeps Calls at 0.
    Watch.reset();
    Spin(50ms);
    EXPECT_EQ(Calls, 0);
}

} // namespace
