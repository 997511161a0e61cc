// The companion's usage, one text for both platforms but for their ports
// lines and what a port is there (Platform.h).

#include "Usage.h"

#include "Complaints.h"
#include "Platform.h"
#include "TermText.h"
#include "base/ExitStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const Head = "usage: portbench-cli COMMAND [OPTIONS]\n"
                         "\n"
                         "commands:\n";

const char* const Commands
    = "  echo [--out N|DEVICE] [--in M|DEVICE] [--count PROBES] [--duration SECONDS]\n"
      "       [--junit FILE] [--summary-json FILE] [--seed S] [--exclusive]\n"
      "       [--line RATE,DPS[,FLOW]] [--timeout MS] [--eol cr|crlf|lf]\n"
      "       [--timings FILE] [--html FILE] [--reconnect SECONDS] [--pair OUT:IN ...]\n"
      "                               the Echo Test without a window; --timings writes one\n"
      "                               CSV row a probe (sent, reply, round trip, verdict;\n"
      "                               a timeout leaves reply and round trip empty);\n"
      "                               --seed S (0 to 4294967295) gives the same probes\n"
      "                               every time instead of the time of day's;\n"
      "                               --timeout MS waits MS for each reply (1000);\n"
      "                               --eol takes replies ended otherwise than by CR;\n"
      "                               --pair, given as often as there are pairs, runs\n"
      "                               each pair at once on its own, its log lines led by\n"
      "                               OUT>IN, its own summary and JUnit suite;\n"
      "                               --reconnect waits up to SECONDS for a port that\n"
      "                               went away (unplugged, hung up) to come back under\n"
      "                               its name, and goes on; each outage is counted\n"
      "                               apart, what it took not judged\n"
      "  pairs [--out N|DEVICE] [--count PAIRS] [--duration SECONDS] [--junit FILE]\n"
      "        [--summary-json FILE] [--html FILE] [--exclusive] [--line RATE,DPS[,FLOW]]\n"
      "        [--now] [--reconnect SECONDS]\n"
      "                               Send Pairs without a window; --now stamps each\n"
      "                               pair with the UTC time and date (the window\n"
      "                               plays the recorded pair as it is)\n"
      "  loop --port N|DEVICE ... | --out N|DEVICE --in M|DEVICE ... [--chip-loopback]\n"
      "       [--bytes COUNT | --duration SECONDS] [--rate BYTES] [--seed S]\n"
      "       [--line RATE,DPS[,FLOW]] [--pause SECONDS] [--exclusive] [--junit FILE]\n"
      "       [--summary-json FILE] [--html FILE] [--reconnect SECONDS]\n"
      "                               a seeded pattern through bare wires: --port for a\n"
      "                               loopback plug (TX to RX), --out/--in for a cable\n"
      "                               between two ports, each as often as there are\n"
      "                               wires, all tested at once; every byte back checked\n"
      "                               in order (lost, changed, extra), the throughput, a\n"
      "                               short block's round trip and the driver's error\n"
      "                               counts reported on standard output. --chip-loopback\n"
      "                               loops the port's own UART, no plug needed, where\n"
      "                               its driver can. Five seconds of the line unless\n"
      "                               --bytes or --duration; --rate paces the sending;\n"
      "                               --reconnect as for echo, the stream checked on\n"
      "                               from where it went on; --pause stops each reader\n"
      "                               that long mid-stream, the sender going on, to\n"
      "                               show whether flow control holds\n"
      "  lines --port N|DEVICE | --out N|DEVICE --in M|DEVICE [--chip-loopback] [--break]\n"
      "        [--expect loopback|null-modem|TABLE] [--exclusive]\n"
      "                               the modem control lines a plug or a cable joins:\n"
      "                               RTS and DTR driven one at a time, CTS, DSR, DCD and\n"
      "                               RI read each time (\"RTS -> CTS, DTR -> DSR DCD, RI\n"
      "                               not connected\"); --expect gives a verdict, TABLE\n"
      "                               such as RTS=CTS,DTR=DSR+DCD; --break sends a break\n"
      "                               too. The lines are put back as they were found\n"
      "\n"
      "echo and pairs log to standard output as the window logs, and end with a summary\n"
      "on standard error (round trip: probe written to reply line delivered). Without\n"
      "--count or --duration they run until Ctrl+C. --summary-json writes the\n"
      "summary, the ports and the exit status as JSON, for scripts; --html a page of\n"
      "it for a person, with charts (echo, pairs and loop). Report names are\n"
      "files of their own: not '-', and no two the same. --line sets the line format\n"
      "(115200,8N1, 9600,7E1,rtscts; any rate the driver takes), the window's 19200,7E1\n"
      "unless given; a port whose driver does not take it, read back, will not open.\n";

constexpr const char* ExitStatuses
    = "Exit status: 0 clean; 1 a mismatch or timeout was logged, a write fell short, or\n"
      "nothing was judged; 2 a port could not be opened, a port text is not a number,\n"
      "or an error ended the run; 64 bad arguments, a report file that cannot be\n"
      "written included; 74 standard output, standard error or a report could not be\n"
      "written; ";

} // namespace

std::string UsageText()
{
    return std::string(Head) + PortsUsage() + Commands + OpenNotes() + "\n" + ExitStatuses + SignalStatuses()
         + "\n" + PortNaming();
}

int Help()
{
    // Longer than stdio's buffer: a refusing stream fails here, with its cause still in errno.
    errno = 0;
    if (std::fputs(UsageText().c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        SayOutputFailed(stderr, errno);
        return base::Code(base::TExitStatus::OutputError);
    }
    return 0;
}
