// portbench-cli: the command-line companion of portbench. It lists the COM
// numbers of this machine and gives them to serial devices, and runs either
// test without a window for scripts and test rigs, on the same run as the
// window.

#include "Arguments.h"
#include "Complaints.h"
#include "LinesCommand.h"
#include "LoopCommand.h"
#include "Platform.h"
#include "PortsCommand.h"
#include "RunCommand.h"
#include "TermText.h"
#include "Usage.h"
#include "base/ExitStatus.h"
#include "portnames/PortNames.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Turns the command line into an options structure for one run, and the run's result into the exit
// status. main makes sure of the standard streams, notes an unusable override and calls Dispatch,
// which picks the command. The parsers for loop, lines, echo and pairs walk their arguments with
// TArgWalk, check each value as it comes and the combinations after the walk, and only then start
// the run. A bad argument ends the process in Refuse, so no run starts on half-checked options.
// Afterwards main checks that the output was really written, which can still change the status.
constexpr int OutputError = base::Code(base::TExitStatus::OutputError);

int LoopCommand(const std::vector<std::string>& Args, int& argc, char** argv)
{
    const std::optional<TLoopOptions> O = LoopArguments(Args);
    return O ? RunLoop(*O, argc, argv) : Help("loop");
}

int LinesCommand(const std::vector<std::string>& Args, int& argc, char** argv)
{
    const std::optional<TLinesOptions> O = LinesArguments(Args);
    return O ? RunLines(*O, argc, argv) : Help("lines");
}

int RunCommand(const std::string& Command, const std::vector<std::string>& Args, int& argc, char** argv)
{
    const std::optional<TRunOptions> O = RunArguments(Command, Args);
    return O ? RunTest(*O, argc, argv) : Help(Command);
}

// The command and its arguments, carried out; the exit status.
int Dispatch(const std::string& Command, const std::vector<std::string>& Args, char** argv)
{
    if (Command == "-h" || Command == "--help")
        return Help();
    // "help echo", as git has it, is "echo --help".
    if (Command == "help")
        return Help(Args.empty() ? std::string() : Args.front());
    if (Command == "--version") {
        std::puts("portbench-cli " PORTBENCH_VERSION);
        return 0;
    }
    if (Command == "ports") {
        if (Args.size() == 1 && IsHelp(Args[0]))
            return Help();
        if (Args.size() > 1 || (Args.size() == 1 && Args[0] != "--json"))
            Refuse("ports takes only --json");
        return ListPorts(!Args.empty());
    }
    if (const std::optional<int> Status = PlatformCommand(Command, Args))
        return *Status;
    if (Command == "lines") {
        int QtArgc = 1;
        return LinesCommand(Args, QtArgc, argv);
    }
    if (Command == "loop") {
        int QtArgc = 1;
        return LoopCommand(Args, QtArgc, argv);
    }
    if (Command == "echo" || Command == "pairs") {
        int QtArgc = 1;
        return RunCommand(Command, Args, QtArgc, argv);
    }
    Refuse("unknown command '" + Command + "'");
}

// A PORTBENCH_PORTS that cannot be used still holds every COM number; say so
// before anything is looked for there.
void NoteUnusableOverride()
{
    // Goes to standard error, so that output meant for scripts, such as that of ports --json,
    // stays free of it.
    if (const std::string Problem = portnames::OverrideProblem(); !Problem.empty())
        std::fprintf(stderr, "portbench-cli: note: %s; while it is set, COM numbers lead %s\n",
                     TerminalText(Problem).c_str(), portnames::OverrideLeads().c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    // 1. Standard output and error must be there (see Platform.h).
    if (!ReadyStandardStreams())
        return OutputError;
    // 2. The command and its arguments; a usage error is its cause and a
    // pointer to --help, said before anything is opened.
    int Status = 0;
    try {
        if (argc < 2)
            Refuse("no command given");
        NoteUnusableOverride();
        Status = Dispatch(argv[1], std::vector<std::string>(argv + 2, argv + argc), argv);
    } catch (const EUsage& E) {
        SayUsageError(stderr, E.what());
        Status = base::Code(base::TExitStatus::Usage);
    }
    // 3. Everything written must have reached standard output (a run that
    // found it refusing has said so already).
    errno = 0;
    const bool Flushed = std::fflush(stdout) == 0;
    const int Error = errno;
    const bool Written = Flushed && std::ferror(stdout) == 0;
    const bool Closed = std::fclose(stdout) == 0;
    bool Lowered = false;
    if ((!Written || !Closed) && Status != OutputError) {
        SayOutputFailed(stderr, !Flushed ? Error : !Closed ? errno : 0);
        Lowered = true;
    }
    // What was said on standard error must have reached it too (2>/dev/full).
    if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0)
        Lowered = true;
    auto Final = static_cast<base::TExitStatus>(Status);
    if (Lowered)
        base::LowerForOutput(Final);
    return base::Code(Final);
}
