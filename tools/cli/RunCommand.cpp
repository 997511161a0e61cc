#include "RunCommand.h"

#include "HeadlessRun.h"
#include "ReportFile.h"
#include "RunPorts.h"
#include "console/MainUnit.h"
#include "runtime/QuitSignals.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int UsageError = 64; // sysexits: EX_USAGE

// Standard error carries the companion's own texts only: Qt's remarks (such
// as a missing XDG_RUNTIME_DIR when run as root or from a service) are
// dropped; a fatal one is still said before Qt ends the process.
void QuietQt(QtMsgType Type, const QMessageLogContext& /*Context*/, const QString& Message)
{
    if (Type == QtFatalMsg)
        std::fprintf(stderr, "portbench-cli: %s\n", Message.toLocal8Bit().constData());
}

} // namespace

int RunTest(const TRunOptions& Given, int& argc, char** argv)
{
    TRunOptions Options = Given;
    // 1. Reports can be written where they are asked for, before anything runs.
    for (const std::string* Report : {&Options.JUnit, &Options.Timings}) {
        if (Report->empty())
            continue;
        if (const std::string Problem = ReportPathProblem(*Report); !Problem.empty()) {
            std::fprintf(stderr, "portbench-cli: cannot write a report: %s\n", Problem.c_str());
            return UsageError;
        }
    }

    // 2. Device paths become COM numbers of the run's own ports folder.
    const TRunPorts Ports(Options.Out, Options.In, Options.Echo);
    if (!Ports.Problem().empty()) {
        std::fprintf(stderr, "portbench-cli: %s\n", Ports.Problem().c_str());
        return 2;
    }
    if (Ports.Private()) {
        Options.OutName = Ports.OutName();
        Options.InName = Ports.InName();
    }

    // 3. The console, on a platform that needs no display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(QuietQt);
    QApplication Application(argc, argv);
    runtime::QuitOnTerminationSignals();
    TMainForm Form;

    // 4. The run itself, on that console.
    return RunOnConsole(Form, Options, stdout, stderr);
}
