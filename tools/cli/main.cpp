// portbench-cli: the command-line companion of portbench. It lists the COM
// numbers of this machine and gives them to serial devices, and runs either
// test without a window for scripts and test rigs, on the same console code
// as the window.

#include "PortsCommand.h"
#include "RunCommand.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Kept apart from the 0, 1 and 2 that a test run ends with, so a script can tell a bad command
// line from a failed run.
constexpr int UsageError = 64; // sysexits: EX_USAGE

// Written by hand beside the parsing below: a new option needs both a line here and a branch in
// RunCommand or main. Help prints it on standard output, Refuse on standard error.
const char* const Usage
    = "usage: portbench-cli COMMAND [OPTIONS]\n"
      "\n"
      "commands:\n"
      "  ports [--json]               the COM numbers of this machine and where they lead,\n"
      "                               and the serial devices that have none\n"
      "  link N DEVICE [--force]      give COM N to DEVICE (by its stable name where udev\n"
      "                               made one); --force replaces a link to elsewhere\n"
      "  unlink N                     take COM N's link away\n"
      "  echo [--out N] [--in M] [--count PROBES] [--duration SECONDS] [--junit FILE]\n"
      "       [--timings FILE]        the Echo Test without a window; --timings writes one\n"
      "                               CSV row a probe (sent, reply, round trip, verdict)\n"
      "  pairs [--out N] [--count PAIRS] [--duration SECONDS] [--junit FILE]\n"
      "                               Send Pairs without a window\n"
      "\n"
      "echo and pairs log to standard output as the window logs, and end with a summary\n"
      "on standard error (round trip: probe written to reply line delivered). Without\n"
      "--count or --duration they run until Ctrl+C.\n"
      "Exit status: 0 clean; 1 a mismatch or timeout was logged; 2 a port could not be\n"
      "opened, a port text is not a number, an error ended the run or a report could\n"
      "not be written; 64 bad arguments (a report file that cannot be written included).\n"
      "COM numbers are links in ~/.config/portbench/ports (or $PORTBENCH_PORTS); see\n"
      "portbench-cli(1).\n";

// Ends the process through std::exit, so callers need no error path: the code after a call can
// count on the check having held. Objects on the callers' stacks are not destroyed.
[[noreturn]] void Refuse(const std::string& Why)
{
    std::fprintf(stderr, "portbench-cli: %s\n\n%s", Why.c_str(), Usage);
    std::exit(UsageError);
}

unsigned ComNumber(const std::string& Text)
{
    // The order of the tests matters: with one to three characters, digits only, std::stoul can
    // neither throw nor overflow. "007" passes as 7, "0" and "256" are refused.
    if (Text.empty() || Text.size() > 3 || Text.find_first_not_of("0123456789") != std::string::npos
        || std::stoul(Text) < 1 || std::stoul(Text) > 255)
        Refuse("a COM number is 1 to 255, not '" + Text + "'");
    return static_cast<unsigned>(std::stoul(Text));
}

std::optional<double> Number(const std::string& Text)
{
    // strtod takes forms such as "1e3", so they pass as 1000. End must reach the terminator, which
    // refuses "5s". !(Value > 0) also refuses NaN, which Value <= 0 would let through, and the
    // upper bound refuses infinity and keeps the later cast to std::size_t in range.
    char* End = nullptr;
    const double Value = std::strtod(Text.c_str(), &End);
    if (Text.empty() || End == nullptr || *End != '\0' || !(Value > 0) || Value > 1e7)
        return std::nullopt;
    return Value;
}

int RunCommand(const std::string& Command, const std::vector<std::string>& Args, int& argc, char** argv)
{
    TRunOptions O;
    O.Echo = Command == "echo";
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        const auto Value = [&]() -> std::string {
            if (I + 1 >= Args.size())
                Refuse(A + " needs a value");
            return Args[++I];
        };
        if (A == "--out") {
            O.Out = Value();
        } else if (A == "--in" && O.Echo) {
            O.In = Value();
        } else if (A == "--count") {
            const std::string V = Value();
            // The cast to std::size_t and back drops a fraction: 2.5 returns as 2 and is refused,
            // 1e3 returns equal and passes.
            const auto N = Number(V);
            if (!N || *N != static_cast<double>(static_cast<std::size_t>(*N)))
                Refuse("--count takes a whole number above 0, not '" + V + "'");
            O.Count = static_cast<std::size_t>(*N);
        } else if (A == "--duration") {
            const std::string V = Value();
            const auto N = Number(V);
            // The timer counts milliseconds in an int: up to 24 days.
            if (!N || *N > 2'000'000)
                Refuse("--duration takes seconds, above 0 and up to 2000000, not '" + V + "'");
            O.Duration = *N;
        } else if (A == "--junit") {
            O.JUnit = Value();
        } else if (A == "--timings" && O.Echo) {
            O.Timings = Value();
        } else {
            // --in and --timings also end here when the command is pairs, since their branches
            // test O.Echo.
            Refuse("unknown argument '" + A + "' for " + Command);
        }
    }
    // The port texts go to the port fields as typed: the console parses them.
    return RunTest(O, argc, argv);
}

} // namespace

int main(int argc, char* argv[])
{
    // 1. The command and its arguments.
    if (argc < 2)
        Refuse("no command given");
    const std::string Command = argv[1];
    std::vector<std::string> Args(argv + 2, argv + argc);
    // Help wins over the rest of the line before anything is checked: "link 300 --help" prints the
    // usage and returns 0.
    for (const std::string& A : Args)
        if (A == "-h" || A == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        }
    // 2. The command.
    if (Command == "-h" || Command == "--help" || Command == "help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (Command == "ports") {
        if (Args.size() > 1 || (Args.size() == 1 && Args[0] != "--json"))
            Refuse("ports takes only --json");
        // The check above leaves either no argument or just --json, so a non-empty list means
        // JSON.
        return ListPorts(!Args.empty());
    }
    if (Command == "link") {
        bool Force = false;
        std::vector<std::string> Plain;
        for (const std::string& A : Args) {
            if (A == "--force")
                Force = true;
            else if (!A.empty() && A[0] == '-')
                Refuse("unknown option '" + A + "' for link");
            else
                Plain.push_back(A);
        }
        if (Plain.size() != 2)
            Refuse("link takes a COM number and a device");
        // ComNumber is evaluated before LinkPort is entered, so a bad number ends the program with
        // no link touched.
        return LinkPort(ComNumber(Plain[0]), Plain[1], Force);
    }
    if (Command == "unlink") {
        if (Args.size() != 1)
            Refuse("unlink takes a COM number");
        return UnlinkPort(ComNumber(Args[0]));
    }
    if (Command == "echo" || Command == "pairs") {
        // A count of 1 shows Qt the program name alone, so it does not look for its own options
        // among ours. Qt's application object keeps a reference to the count it is given, hence a
        // variable that lives until the run is over.
        int QtArgc = 1;
        return RunCommand(Command, Args, QtArgc, argv);
    }
    Refuse("unknown command '" + Command + "'");
}
