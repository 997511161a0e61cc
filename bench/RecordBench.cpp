// The headless run's record over a simulated day: a million probes (a 24-hour
// run at about 12 probes a second) told to it as the console tells them, with
// no report asked for; its heap must not grow with the probes. For contrast,
// the same with per-probe rows kept, as --junit or --timings ask.
// Usage: bench_record [PROBES]

#include "Timing.h"
#include "cli/RunRecord.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void Run(std::size_t Probes, bool KeepCases)
{
    const std::string Probe = "3796174982=4182529786,2180050607,3809380472,2960793660";
    const std::size_t Before = HeapInUse();
    std::size_t AfterFirst = 0;
    const auto Start = bench::TClock::now();
    {
        TRunRecord Record(TTest::Echo, 0, KeepCases);
        Record.Started();
        (void)Record.Judged({TRunObserver::TVerdict::Clean, {}, {}, {}});
        for (std::size_t I = 0; I < Probes; ++I) {
            Record.ProbeSent(Probe, static_cast<std::uint32_t>(Probe.size()));
            Record.LineArrived(Probe, std::chrono::steady_clock::now());
            (void)Record.Judged({TRunObserver::TVerdict::Clean, Probe, Probe, {}});
            if (I == 999)
                AfterFirst = HeapInUse();
        }
        const std::size_t After = HeapInUse();
        const std::string Summary = Record.Summary();
        std::printf(
            "%-22s %9zu probes: heap %+8.1f KiB after 1000, %+10.1f KiB after all (%.1f bytes a probe "
            "past the first 1000), %.2f us a probe\n",
            KeepCases ? "rows kept (--junit):" : "no report asked for:", Probes,
            (static_cast<double>(AfterFirst) - static_cast<double>(Before)) / 1024,
            (static_cast<double>(After) - static_cast<double>(Before)) / 1024,
            (static_cast<double>(After) - static_cast<double>(AfterFirst))
                / static_cast<double>(Probes - 1000),
            bench::Ms(bench::TClock::now() - Start) * 1000 / static_cast<double>(Probes));
        // The latency lines, to show the histograms answer after a million values.
        for (std::size_t At = Summary.find('\n') + 1; At < Summary.size();) {
            const std::size_t End = Summary.find('\n', At);
            std::printf("  %s\n", Summary.substr(At, End - At).c_str());
            At = End + 1;
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const std::size_t Probes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
    if (Probes < 2000) {
        std::fprintf(stderr, "usage: bench_record [PROBES >= 2000]\n");
        return 64;
    }
    Run(Probes, false);
    Run(Probes, true);
    return 0;
}
