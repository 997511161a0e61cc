// The cable loop in-process, on real pseudo-terminals whose far ends the test
// plays: a loopback plug and a cable that give every byte back, one that
// drops a byte, and a device that goes away mid-stream.

#include "cable/WireLoop.h"
#include "device/OpenDevice.h"
#include "serial/LineFormat.h"
#include "support/PtyPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

// The far end: what comes out of From's master goes back into To's, through
// Pass (which may spoil it; an empty result passes nothing), until the test
// ends or Pass closes the line.
class TFarWire {
public:
    using TPass = std::function<std::string(std::uint64_t Offset, const std::string& Bytes)>;
    // The thread keeps references to both ports and to this object, so the ports must outlive it:
    // declare them first.
    TFarWire(testsupport::TPtyPort& From, testsupport::TPtyPort& To, TPass Pass)
        : FThread([this, &From, &To, Pass = std::move(Pass)] {
              std::uint64_t Offset = 0;
              char Buffer[4096];
              while (!FStop) {
                  // The 10 ms limit lets the loop look at FStop again even when no data comes.
                  pollfd P{From.Master(), POLLIN, 0};
                  if (::poll(&P, 1, 10) <= 0 || (P.revents & POLLIN) == 0)
                      continue;
                  const ssize_t N = ::read(From.Master(), Buffer, sizeof Buffer);
                  if (N <= 0)
                      continue;
                  const std::string Out = Pass(Offset, std::string(Buffer, static_cast<std::size_t>(N)));
                  // Offset counts what was read, not what was passed on, so a byte dropped by Pass
                  // does not shift the offsets it sees later.
                  Offset += static_cast<std::uint64_t>(N);
                  if (!Out.empty())
                      To.Write(Out);
              }
          })
    {
    }
    // A copy is ruled out because the running thread holds the address of this object.
    TFarWire(const TFarWire&) = delete;
    TFarWire& operator=(const TFarWire&) = delete;
    ~TFarWire()
    {
        // The flag has to be set before the join, or the thread would never leave its loop.
        FStop = true;
        FThread.join();
    }

private:
    // Declared before FThread, because members are initialised in that order and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

std::string AsItCame(std::uint64_t /*Offset*/, const std::string& Bytes) { return Bytes; }

std::unique_ptr<serial::TSerialDevice> Open(const testsupport::TPtyPort& Port)
{
    serial::TOpenResult Why;
    auto Device = device::OpenDevice(Port.SlavePath(), Why);
    EXPECT_TRUE(Device) << Port.SlavePath();
    return Device;
}

cable::TLoopPlan Plan()
{
    // Block keeps its default, so the tests take it from here when they work out the expected
    // total.
    cable::TLoopPlan P;
    P.Seed = 20261231;
    P.Bytes = 20000;
    P.RoundTrips = 10;
    return P;
}

cable::TLoopResult Loop(serial::TSerialDevice& Out, serial::TSerialDevice& In)
{
    // Out and In may be the same device, which is how the tests model a plug. The callback always
    // answers false, so it never asks the loop to stop early.
    const cable::TLoopWire Wire{&Out, &In, *serial::ParseLineFormat("115200,8N1")};
    const auto Results = cable::RunLoops({Wire}, Plan(), [] { return false; });
    EXPECT_EQ(Results.size(), 1U);
    return Results.at(0);
}

TEST(WireLoop, APlugAndACableGiveBackEveryByteAndTheBlocksAreTimed)
{
    testsupport::TPtyPort A;
    testsupport::TPtyPort B;
    {
        // The inner scope ends this thread before Cable starts on the same port. Two threads
        // reading one master would share out its bytes between them.
        const TFarWire Plug(A, A, AsItCame);
        const auto Device = Open(A);
        const cable::TLoopResult R = Loop(*Device, *Device);
        EXPECT_TRUE(R.Counts.Clean());
        EXPECT_EQ(R.StreamSent, 20000U);
        EXPECT_EQ(R.Counts.Received, R.Sent) << "the stream and the blocks, all back";
        // The 20000 bytes of the stream and ten timed blocks.
        EXPECT_EQ(R.Sent, 20000U + 10 * Plan().Block);
        EXPECT_EQ(R.RoundTripNs.size(), 10U);
        EXPECT_EQ(R.RoundTripsMissing, 0);
        EXPECT_TRUE(std::is_sorted(R.RoundTripNs.begin(), R.RoundTripNs.end()));
        EXPECT_FALSE(R.Vanished);
        EXPECT_FALSE(R.First);
    }
    const TFarWire Cable(A, B, AsItCame);
    const auto Out = Open(A);
    const auto In = Open(B);
    const cable::TLoopResult R = Loop(*Out, *In);
    EXPECT_TRUE(R.Counts.Clean());
    EXPECT_EQ(R.Counts.Received, R.Sent);
}

TEST(WireLoop, ADroppedByteIsFoundWhereItWasAndTheRestIsJudgedOn)
{
    testsupport::TPtyPort A;
    const TFarWire Plug(A, A, [](std::uint64_t Offset, const std::string& Bytes) {
        std::string Out = Bytes;
        // A read can start anywhere, so the chunk holding byte 5000 has to be found. If it starts
        // at 4096 with 4096 bytes, the byte erased is number 904 in it.
        if (Offset <= 5000 && 5000 < Offset + Bytes.size())
            Out.erase(5000 - Offset, 1);
        return Out;
    });
    const auto Device = Open(A);
    const cable::TLoopResult R = Loop(*Device, *Device);
    EXPECT_EQ(R.Counts.Lost, 1U);
    EXPECT_EQ(R.Counts.Changed + R.Counts.Extra, 0U);
    ASSERT_TRUE(R.First);
    EXPECT_EQ(R.First->Kind, cable::TStreamFault::TKind::Lost);
    EXPECT_EQ(R.First->Offset, 5000U);
    // Only the dropped byte is missing from the good ones, so the comparison found its place again
    // right after the gap.
    EXPECT_EQ(R.Counts.Good, R.Sent - 1);
}

TEST(WireLoop, ADeviceThatGoesAwayEndsItsWire)
{
    testsupport::TPtyPort A;
    // Atomic because the far wire's thread sets it and the test's thread reads it.
    std::atomic<bool> Gone{false};
    const TFarWire Plug(A, A, [&](std::uint64_t Offset, const std::string& Bytes) {
        // Chunks pass until one reaches byte 3000; that one is swallowed and the port vanishes.
        // Testing Gone keeps Vanish to a single call.
        if (Offset + Bytes.size() < 3000 || Gone)
            return Bytes;
        Gone = true;
        A.Vanish();
        return std::string();
    });
    const auto Device = Open(A);
    const cable::TLoopResult R = Loop(*Device, *Device);
    EXPECT_TRUE(Gone);
    EXPECT_TRUE(R.Vanished);
    // The swallowed chunk never came back, so the stream cannot be complete.
    EXPECT_LT(R.Counts.Received, 20000U);
}

} // namespace
