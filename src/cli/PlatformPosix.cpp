// The companion on Linux: link and unlink, which give COM numbers to
// devices, and standard streams that a reader going away does not kill.

#include "Platform.h"

#include "Arguments.h"
#include "PortsCommand.h"
#include "Usage.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

unsigned ComNumber(const std::string& Text)
{
    if (Text.empty() || Text.size() > 3 || Text.find_first_not_of("0123456789") != std::string::npos
        || std::stoul(Text) < 1 || std::stoul(Text) > 255)
        Refuse("a COM number is 1 to 255, not '" + Text + "'");
    return static_cast<unsigned>(std::stoul(Text));
}

} // namespace

const char* PortsUsage()
{
    return "  ports [--json]               the COM numbers of this machine and where they lead,\n"
           "                               and the serial devices that have none\n"
           "  link N DEVICE [--force]      give COM N to DEVICE (by its stable name where udev\n"
           "                               made one) or to a network port (rfc2217://HOST:PORT,\n"
           "                               tcp://HOST:PORT); --force replaces a link to elsewhere\n"
           "  unlink N                     take COM N's link away\n";
}

const char* PortNaming()
{
    return "A port is a COM number, a device path such as /dev/ttyUSB0, or a network port:\n"
           "rfc2217://HOST:PORT (RFC 2217, the line format sent to the server) or\n"
           "tcp://HOST:PORT (raw bytes, the line format the server's own). COM numbers are\n"
           "links in $PORTBENCH_PORTS when set, else ~/.config/portbench/ports, else ttyS;\n"
           "see portbench-cli(1).\n";
}

const char* OpenNotes()
{
    return "When a port will not open, the window's two lines are followed on standard\n"
           "error by the cause (locked by whom, held by another program, not a serial\n"
           "device...). A port that another program has open too (ser2net takes no lock)\n"
           "is named in a warning; --exclusive makes it a port that will not open.\n";
}

const char* SignalStatuses()
{
    return "128 + N a signal N cut a --count or --duration short (130 Ctrl+C, 143\n"
           "SIGTERM), or ended a run by a signal other than Ctrl+C, SIGTERM or SIGHUP.\n";
}

std::optional<int> PlatformCommand(const std::string& Command, const std::vector<std::string>& Args)
{
    if (Command == "link") {
        bool Force = false;
        std::vector<std::string> Plain;
        for (const std::string& A : Args) {
            if (IsHelp(A))
                return Help();
            if (A == "--force")
                Force = true;
            else if (!A.empty() && A[0] == '-')
                Refuse("unknown option '" + A + "' for link");
            else
                Plain.push_back(A);
        }
        if (Plain.size() != 2)
            Refuse("link takes a COM number and a device");
        return LinkPort(ComNumber(Plain[0]), Plain[1], Force);
    }
    if (Command == "unlink") {
        if (Args.size() == 1 && IsHelp(Args[0]))
            return Help();
        if (Args.size() != 1)
            Refuse("unlink takes a COM number");
        return UnlinkPort(ComNumber(Args[0]));
    }
    return std::nullopt;
}

bool ReadyStandardStreams()
{
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        std::fprintf(stderr, "portbench-cli: standard output is closed\n");
        return false;
    }
    // A closed standard error, which carries the summary and the refusals,
    // is one that takes nothing: /dev/full in its place, so that the next
    // file opened does not get it, and the run ends as it would with
    // 2>/dev/full (a refusal still 2, a summary not written 74).
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0 && ::open("/dev/full", O_WRONLY | O_CLOEXEC) != STDERR_FILENO)
        return false;
    // A reader that goes away (| head) is an output error, not a signal that kills.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool OutputReaderGone()
{
    // A pipe's writing end polls as an error once no reader is left.
    pollfd P{STDOUT_FILENO, 0, 0};
    return ::poll(&P, 1, 0) == 1 && (P.revents & POLLERR) != 0;
}
