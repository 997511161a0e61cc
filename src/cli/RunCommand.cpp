#include "RunCommand.h"

#include "ReportFile.h"
#include "base/QuitSignals.h"
#include "run/TestRun.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Standard error carries the companion's own texts only: Qt's remarks (such
// as a missing XDG_RUNTIME_DIR when run as root or from a service) are
// dropped; a fatal one is still said before Qt ends the process.
void QuietQt(QtMsgType Type, const QMessageLogContext& /*Context*/, const QString& Message)
{
    if (Type == QtFatalMsg)
        std::fprintf(stderr, "portbench-cli: %s\n", Message.toLocal8Bit().constData());
}

} // namespace

int RunTest(const TRunOptions& Options, int& argc, char** argv)
{
    // 1. Reports can be written where they are asked for, before anything runs.
    for (const std::string* Report : {&Options.JUnit, &Options.Timings, &Options.SummaryJson}) {
        if (Report->empty())
            continue;
        if (const std::string Problem = ReportPathProblem(*Report); !Problem.empty()) {
            std::fprintf(stderr, "portbench-cli: cannot write a report: %s\n", Problem.c_str());
            return base::Code(base::TExitStatus::Usage);
        }
    }

    // 2. An event loop for the ticks and the ports; no window, no display.
    qInstallMessageHandler(QuietQt);
    QCoreApplication Application(argc, argv);
    base::QuitOnTerminationSignals();

    // 3. The run itself, as the window would start it.
    TTestRun Run;
    return base::Code(RunHeadless(Run, Options, stdout, stderr));
}
