#include "RunCommand.h"

#include "CoreLoop.h"
#include "ReportFile.h"
#include "base/QuitSignals.h"
#include "run/TestRun.h"

int RunTest(const TRunOptions& Options, int& argc, char** argv)
{
    // 1. Reports can be written where they are asked for, before anything runs.
    if (!ReportsWritable({&Options.JUnit, &Options.Timings, &Options.SummaryJson}))
        return base::Code(base::TExitStatus::Usage);

    // 2. An event loop for the ticks and the ports; no window, no display.
    const auto Application = StartCoreLoop(argc, argv);

    // 3. The run itself, as the window would start it.
    TTestRun Run;
    return base::Code(RunHeadless(Run, Options, stdout, stderr));
}
