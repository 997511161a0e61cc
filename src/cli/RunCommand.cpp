#include "RunCommand.h"

#include "CoreLoop.h"
#include "ReportFile.h"
#include "base/QuitSignals.h"
#include "run/TestRun.h"

#include <algorithm>
#include <memory>
#include <vector>

int RunTest(const TRunOptions& Options, int& argc, char** argv)
{
    // 1. Reports can be written where they are asked for, before anything runs.
    if (!ReportsWritable({&Options.JUnit, &Options.Timings, &Options.SummaryJson, &Options.Html}))
        return base::Code(base::TExitStatus::Usage);

    // 2. An event loop for the ticks and the ports; no window, no display.
    const auto Application = StartCoreLoop(argc, argv);

    // 3. The run itself, as the window would start it; one a pair where several are given.
    std::vector<std::unique_ptr<TTestRun>> Runs;
    std::vector<TTestRun*> Each;
    for (std::size_t I = 0; I < std::max<std::size_t>(1, Options.Pairs.size()); ++I) {
        Runs.push_back(std::make_unique<TTestRun>());
        Each.push_back(Runs.back().get());
    }
    return base::Code(RunHeadlessPairs(Each, Options, stdout, stderr));
}
