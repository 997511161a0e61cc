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

// Which shared notes follow a command's own text.
enum class TNotes { None, Reports, RunAndReports };

// A command's own help: its synopsis and options, and the notes it shares with others.
struct TCommandHelp {
    // Compared whole and case-sensitively by HelpOf, so it has to be the word as typed on the
    // command line. It must also stay shorter than 29 characters, the width UsageText pads it to.
    const char* Name;
    const char* Summary; // one line, for the list of commands
    // Ends with its own newline; UsageText adds a second, which leaves a blank line before
    // whatever notes follow.
    const char* Text;
    // Picks only between RunNotes and ReportNotes; the notes on opening, --force and port naming
    // follow whatever this holds.
    TNotes Notes;
};

// Kept apart from ReportNotes because it is not true of loop, which writes reports too but stops
// by itself after five seconds of the line unless told otherwise.
const char* const RunNotes
    = "echo and pairs log to standard output as the window logs, and end with a summary\n"
      "on standard error (round trip: probe written to reply line delivered). Without\n"
      "--count or --duration they run until Ctrl+C.\n";

// Printed for every command in the table, since each of the four synopses offers --force.
const char* const ForceNote
    = "A port the machine itself uses (the kernel's console, one a login prompt holds)\n"
      "is refused, since a test writes to it and drives its lines; --force tests it.\n";

const char* const ReportNotes
    = "--summary-json writes the summary, the ports and the exit status as JSON, for\n"
      "scripts; --html a page of it for a person, with charts. Report names are files\n"
      "of their own: not '-', and no two the same. --line sets the line format\n"
      "(115200,8N1, 9600,7E1,rtscts; any rate the driver takes), the window's 19200,7E1\n"
      "unless given; a port whose driver does not take it, read back, will not open.\n";

// UsageText lists these rows in this order, and HelpOf searches them. A row gives a command its
// help and nothing else: Dispatch in main.cpp compares command names by itself, so a new command
// needs a branch there as well. The ports command has no row, so asking for its help gives the
// whole usage.
const TCommandHelp CommandHelps[] = {
    {"echo", "the Echo Test without a window",
     "usage: portbench-cli echo [--out N|DEVICE] [--in M|DEVICE] [--count PROBES]\n"
     "       [--duration SECONDS] [--junit FILE] [--summary-json FILE] [--seed S]\n"
     "       [--exclusive] [--force] [--line RATE,DPS[,FLOW]] [--timeout MS]\n"
     "       [--eol cr|crlf|lf] [--timings FILE] [--html FILE] [--reconnect SECONDS]\n"
     "       [--pair OUT:IN ...]\n"
     "\n"
     "The Echo Test without a window: a random probe out on --out, its echo, ended by\n"
     "a carriage return, expected back on --in before the next is due.\n"
     "  --timings FILE     one CSV row a probe (sent, reply, round trip, verdict; a\n"
     "                     timeout leaves reply and round trip empty)\n"
     "  --seed S           0 to 4294967295: the same probes every time instead of the\n"
     "                     time of day's\n"
     "  --timeout MS       waits MS for each reply (1000)\n"
     "  --eol cr|crlf|lf   takes replies ended otherwise than by CR\n"
     "  --pair OUT:IN      given as often as there are pairs: each pair runs at once\n"
     "                     on its own, its log lines led by OUT>IN, its own summary\n"
     "                     and JUnit suite\n"
     "  --reconnect SECONDS\n"
     "                     waits up to SECONDS for a port that went away (unplugged,\n"
     "                     hung up) to come back under its name, and goes on; each\n"
     "                     outage is counted apart, what it took not judged\n",
     TNotes::RunAndReports},
    {"pairs", "Send Pairs without a window",
     "usage: portbench-cli pairs [--out N|DEVICE] [--count PAIRS] [--duration SECONDS]\n"
     "       [--junit FILE] [--summary-json FILE] [--html FILE] [--exclusive]\n"
     "       [--force] [--line RATE,DPS[,FLOW]] [--now] [--reconnect SECONDS]\n"
     "\n"
     "Send Pairs without a window: --out plays a GPS receiver, a recorded NMEA\n"
     "GGA + RMC pair once a second.\n"
     "  --now              stamps each pair with the UTC time and date (the window\n"
     "                     plays the recorded pair as it is)\n"
     "  --reconnect SECONDS\n"
     "                     as for echo\n",
     TNotes::RunAndReports},
    {"loop", "a seeded pattern through a plug or a cable",
     "usage: portbench-cli loop --port N|DEVICE ... | --out N|DEVICE --in M|DEVICE ...\n"
     "       [--chip-loopback] [--bytes COUNT | --duration SECONDS] [--rate BYTES]\n"
     "       [--seed S] [--line RATE,DPS[,FLOW]] [--pause SECONDS] [--exclusive]\n"
     "       [--force] [--junit FILE] [--summary-json FILE] [--html FILE]\n"
     "       [--reconnect SECONDS]\n"
     "\n"
     "A seeded pattern through bare wires: --port for a loopback plug (TX to RX),\n"
     "--out/--in for a cable between two ports, each as often as there are wires, all\n"
     "tested at once; every byte back checked in order (lost, changed, extra), the\n"
     "throughput, a short block's round trip and the driver's error counts reported on\n"
     "standard output. Five seconds of the line unless --bytes or --duration.\n"
     "  --chip-loopback    loops the port's own UART, no plug needed, where its\n"
     "                     driver can\n"
     "  --rate BYTES       paces the sending, bytes a second\n"
     "  --pause SECONDS    stops each reader that long mid-stream, the sender going\n"
     "                     on, to show whether flow control holds\n"
     "  --reconnect SECONDS\n"
     "                     as for echo, the stream checked on from where it went on\n",
     TNotes::Reports},
    {"lines", "the modem lines a plug or a cable joins",
     "usage: portbench-cli lines --port N|DEVICE | --out N|DEVICE --in M|DEVICE\n"
     "       [--chip-loopback] [--break] [--expect loopback|null-modem|TABLE]\n"
     "       [--exclusive] [--force]\n"
     "\n"
     "The modem control lines a plug or a cable joins: RTS and DTR driven one at a\n"
     "time, CTS, DSR, DCD and RI read each time (\"RTS -> CTS, DTR -> DSR DCD, RI not\n"
     "connected\"). The lines are put back as they were found.\n"
     "  --expect loopback|null-modem|TABLE\n"
     "                     gives a verdict; TABLE such as RTS=CTS,DTR=DSR+DCD\n"
     "  --break            sends a break too\n",
     TNotes::None},
};

// Finds the row by an exact match. The pointer leads into the static table, so it stays valid for
// the whole run and is not the caller's to free. Null means no row, which is also the answer for
// an empty Command.
const TCommandHelp* HelpOf(const std::string& Command)
{
    for (const TCommandHelp& H : CommandHelps)
        if (Command == H.Name)
            return &H;
    return nullptr;
}

// Breaks off after "written; " with no newline, because SignalStatuses carries the sentence on.
// The two have to stay next to each other in UsageText, and a new status belongs before that last
// semicolon.
constexpr const char* ExitStatuses
    = "Exit status: 0 clean; 1 a mismatch or timeout was logged, a write fell short, or\n"
      "nothing was judged; 2 a port could not be opened, a port text is not a number,\n"
      "or an error ended the run; 64 bad arguments, a report file that cannot be\n"
      "written included; 74 standard output, standard error or a report could not be\n"
      "written; ";

} // namespace

std::string UsageText()
{
    // PortsUsage comes directly under the "commands:" heading, ahead of the table's rows, so its
    // lines have to fit the same list.
    std::string Text = "usage: portbench-cli COMMAND [OPTIONS]\n\ncommands:\n" + std::string(PortsUsage());
    // Pads each name to 29 columns after an indent of two, so that the summaries line up: "echo"
    // gets 25 spaces, "lines" 24. The subtraction is unsigned, so a name longer than 29 characters
    // would wrap to a huge count and the string constructor would throw.
    for (const TCommandHelp& H : CommandHelps)
        Text += "  " + std::string(H.Name) + std::string(29 - std::string(H.Name).size(), ' ') + H.Summary
              + "\n";
    return Text + "\n'portbench-cli COMMAND --help' gives a command's options.\n\n" + PortNaming() + "\n"
         + ExitStatuses + SignalStatuses();
}

// Puts the pieces together from the general to the shared: the command's own text, the notes its
// row asks for, then those common to all rows. For example, echo gets RunNotes and ReportNotes,
// loop only ReportNotes, and lines neither.
std::string UsageText(const std::string& Command)
{
    const TCommandHelp* H = HelpOf(Command);
    // Covers an unknown command as well as the empty default that Help passes on, so "help nosuch"
    // prints the general usage and is not refused.
    if (H == nullptr)
        return UsageText();
    std::string Text = std::string(H->Text) + "\n";
    if (H->Notes == TNotes::RunAndReports)
        Text += std::string(RunNotes) + "\n";
    // Tested against None and not against Reports, so that RunAndReports passes here too and gets
    // both notes.
    if (H->Notes != TNotes::None)
        Text += std::string(ReportNotes) + "\n";
    return Text + OpenNotes() + ForceNote + "\n" + PortNaming();
}

// Serves both a request for help and the commands in main.cpp whose argument parsing returned no
// options. Its result becomes the exit status directly.
int Help(const std::string& Command)
{
    // Longer than stdio's buffer: a refusing stream fails here, with its cause still in errno.
    errno = 0;
    // The flush is part of the test because fputs may leave the tail of the text in the buffer,
    // where a full disk or closed pipe would not show yet. If fputs fails, the flush is skipped,
    // so it cannot replace the errno of the first failure.
    if (std::fputs(UsageText(Command).c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        SayOutputFailed(stderr, errno);
        // main compares its status with this very code and then keeps quiet about standard output,
        // so the failure reported above is not reported twice.
        return base::Code(base::TExitStatus::OutputError);
    }
    return 0;
}
