// The echo test left running against the virtual device: nothing is logged
// but the start line, and memory stays flat. CTest runs a one-minute version;
// scripts/soak runs it for as long as it is asked (PORTBENCH_SOAK_SECONDS).

#include "support/DeviceRecord.h"
#include "support/VirtualDevice.h"
#include "support/WindowFixture.h"

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using SoakTest = testsupport::WindowFixture;

TEST_F(SoakTest, DISABLED_EchoRunsCleanAndMemoryStaysFlat)
{
    const char* Setting = std::getenv("PORTBENCH_SOAK_SECONDS");
    const auto Duration = std::chrono::seconds(Setting != nullptr ? std::atoi(Setting) : 60);
    testsupport::TVirtualDevice Device({"echo"});
    Choose(0, "9", "7");
    Click();
    ASSERT_EQ(Form->ConnectButton()->text(), "Disconnect");
    // Warm up first: the allocator and Qt settle in the first seconds.
    testsupport::Spin(std::min<std::chrono::milliseconds>(Duration / 6, 10s));
    const std::size_t Settled = testsupport::ResidentBytes();
    const std::size_t Probes = CountProbesFor(Duration);
    const std::size_t End = testsupport::ResidentBytes();
    Click();
    std::printf("soak: %zu probes in %llds, resident %zu KiB after warm-up, %zu KiB at the end\n", Probes,
                static_cast<long long>(Duration.count()), Settled / 1024, End / 1024);
    const auto Lines = LogLines();
    std::string Logged;
    for (const auto& L : Lines)
        Logged += L + "\n";
    // Clean, but for what the device's record shows it caused itself when the
    // machine starved it (two probes read as one, a reply written late).
    ASSERT_GE(Lines.size(), 2U) << Logged;
    const std::string Blame
        = testsupport::VerdictsNotTheDevices(Lines, testsupport::DeviceFaults(Device.Record()), &Stamped);
    EXPECT_EQ(Blame, "") << Logged;
    EXPECT_GT(Probes, static_cast<std::size_t>(Duration.count()) * 3);
    EXPECT_LT(End, Settled + 4U * 1024 * 1024) << "memory grew during the run";
}

} // namespace
