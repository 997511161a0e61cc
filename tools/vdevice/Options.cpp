/*
 * Turns the command line into one TOptions: a single pass from left to right takes the arguments,
 * and the checks between options run after it, so that options may come in any order. A wrong
 * argument ends the process through Fail, so ParseArguments returns only when its checks have
 * passed. The usage text is put together on each call, with the modes other than wire taken from
 * Modes().
 */
#include "Options.h"

#include "serial/LineFormat.h"
#include "serial/WireFormat.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// The wire mode is written out by hand because ParseArguments knows it by name; a mode added to
// Modes() shows up here by itself.
std::string Usage()
{
    std::string Text = "usage: portbench-vdevice [--out N] [--in N] [--dir FOLDER] [--pace] [--gap MS]\n"
                       "                         [--delay MS] [--timing FILE] [--record FILE] [--control]\n"
                       "                         [MODE]\n"
                       "       portbench-vdevice --out-tty PATH --in-tty PATH [--pace] [--gap MS]\n"
                       "                         [--timing FILE] [--record FILE] [MODE]\n"
                       "\n"
                       "Makes pseudo-terminal ports com<out> and com<in> in FOLDER (default: a new\n"
                       "temporary folder), prints the PORTBENCH_PORTS=... line to use, and plays the\n"
                       "device between the program's out port and in port. With --out-tty and\n"
                       "--in-tty it makes no ports but plays on the far ends of ports that exist:\n"
                       "terminals whose other side is the program's out port and in port (such as\n"
                       "the host side of a virtual machine's serial ports).\n"
                       "\n"
                       "modes:\n"
                       "  wire          no device: every byte goes back raw on the port it came in\n"
                       "                on (a loopback plug on each port), or with --cable on the\n"
                       "                other port (a null-modem cable between them); paced at\n"
                       "                --line's rate where given. With --control it takes\n"
                       "                drop|change|add OFFSET [out|in], stall, resume, vanish,\n"
                       "                return and counts (its counts so far, in its record), and\n"
                       "                its record counts what it did at its end. OFFSET counts\n"
                       "                the bytes that port brought since the device started,\n"
                       "                every run's together; a fault never reached is said at\n"
                       "                the end\n";
    for (const TMode& M : Modes()) {
        std::string Name = M.Name;
        // Two spaces and 14 columns of name put the help at column 16, level with the wire mode's
        // above. resize also cuts, so a name longer than 14 would lose its end.
        Name.resize(14, ' ');
        std::string Help = M.Help;
        // Further help lines get the same 16 spaces. The step of 17 passes the newline and the
        // spaces just put in: a newline at 5 takes its spaces at 6 to 21, and the search goes on
        // at 22.
        for (std::size_t At = 0; (At = Help.find('\n', At)) != std::string::npos; At += 17)
            Help.insert(At + 1, 16, ' ');
        Text += "  " + Name + Help + "\n";
    }
    Text += "\n"
            "options:\n"
            "  --out N    the program's out port number (default 9)\n"
            "  --in N     the program's in port number (default 7)\n"
            "  --dir F    publish the ports in folder F, which must exist\n"
            "  --out-tty P\n"
            "             play the far end of the program's out port on terminal P\n"
            "  --in-tty P play the far end of the program's in port on terminal P\n"
            "  --gap MS   the silence that ends a probe, from 1 to 1000 ms (default 2); a\n"
            "             sender that pauses inside a probe (a busy virtual machine) needs more\n"
            "  --delay MS hold every reply MS ms more, from 0 to 10000, once its probe\n"
            "             ended: a device of known latency\n"
            "  --pace     move bytes at the wire rate of 19200 baud 7E1 (1920 chars/s)\n"
            "  --cable    wire mode: join the two ports as a null-modem cable\n"
            "  --line L   wire mode: pace at line format L's rate (115200,8N1: 11520\n"
            "             chars/s)\n"
            "  --timing F write a line to F for each probe and each NMEA sentence: when its\n"
            "             first byte arrived and, for a probe, when its reply's last byte left\n"
            "             (nanoseconds of the monotonic clock)\n"
            "  --control  take commands on standard input (mode NAME, stall, resume,\n"
            "             flood COUNT cr|nocr paced|fast, vanish, return)\n"
            "  --record F write to F, one JSON object a line, every probe cut, every write\n"
            "             to the in port, every NMEA sentence and every command done, each\n"
            "             with its time (ns of the monotonic clock), for a script to read\n"
            "  --version  the package's version\n";
    return Text;
}

std::optional<unsigned> PortOf(const std::string& Text)
{
    // Tested before std::stoul, which throws on an empty text and would take a sign or leading
    // blanks. "007" passes as 7; "256" passes here and is refused by the range below.
    if (Text.empty() || Text.size() > 3 || Text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long N = std::stoul(Text);
    if (N < 1 || N > 255)
        return std::nullopt;
    return static_cast<unsigned>(N);
}

// Never returns, so callers need no else: *N and *Line in ParseArguments are reached only when
// they hold a value.
[[noreturn]] void Fail(const std::string& Why)
{
    std::fprintf(stderr, "portbench-vdevice: %s\n\n%s", Why.c_str(), Usage().c_str());
    std::exit(2);
}

} // namespace

TOptions ParseArguments(int argc, char* argv[])
{
    TOptions O;
    // O.Mode starts out as echo, not null, so it cannot tell whether a mode was named; this can.
    bool ModeSeen = false;
    for (int I = 1; I < argc; ++I) {
        const std::string A = argv[I];
        const auto Value = [&]() -> std::string {
            if (I + 1 >= argc)
                Fail(A + " needs a value");
            return argv[++I];
        };
        if (A == "-h" || A == "--help") {
            std::fputs(Usage().c_str(), stdout);
            std::exit(0);
        } else if (A == "--version") {
            std::puts("portbench-vdevice " PORTBENCH_VERSION);
            std::exit(0);
        } else if (A == "--out" || A == "--in") {
            const std::string V = Value();
            const auto N = PortOf(V);
            if (!N)
                Fail(A + " takes a port number from 1 to 255, not '" + V + "'");
            (A == "--out" ? O.Out : O.In) = *N;
        } else if (A == "--dir") {
            O.Folder = Value();
            // An empty value is refused too, so an empty O.Folder further down means that --dir
            // was not given.
            if (!std::filesystem::is_directory(O.Folder))
                Fail("--dir: '" + O.Folder + "' is not a folder");
        } else if (A == "--out-tty" || A == "--in-tty") {
            (A == "--out-tty" ? O.OutTty : O.InTty) = Value();
        } else if (A == "--gap") {
            const std::string V = Value();
            // The order matters: length and digits are settled before std::stoul sees the text, so
            // it can neither throw nor overflow. Four characters are enough for 1000.
            if (V.empty() || V.size() > 4 || V.find_first_not_of("0123456789") != std::string::npos
                || std::stoul(V) < 1 || std::stoul(V) > 1000)
                Fail("--gap takes milliseconds from 1 to 1000, not '" + V + "'");
            O.Gap = std::chrono::milliseconds(std::stoul(V));
        } else if (A == "--delay") {
            const std::string V = Value();
            if (V.empty() || V.size() > 5 || V.find_first_not_of("0123456789") != std::string::npos
                || std::stoul(V) > 10000)
                Fail("--delay takes milliseconds from 0 to 10000, not '" + V + "'");
            O.Delay = std::chrono::milliseconds(std::stoul(V));
        } else if (A == "--timing") {
            O.Timing = Value();
        } else if (A == "--control") {
            O.Control = true;
        } else if (A == "--record") {
            O.Record = Value();
        } else if (A == "--pace") {
            O.Pace = true;
        } else if (A == "--cable") {
            O.Cable = true;
        } else if (A == "--line") {
            const std::string V = Value();
            const auto Line = serial::ParseLineFormat(V);
            if (!Line)
                Fail("--line takes " + std::string(serial::LineFormatForms) + ", not '" + V + "'");
            // Only the rate is kept of the line format: 115200,8N1 takes ten bits a character,
            // hence 11520 characters a second.
            O.WireRate = serial::CharactersPerSecond(*Line);
        } else if (!A.empty() && A[0] == '-') {
            Fail("unknown option '" + A + "'");
        } else if (ModeSeen) {
            Fail("more than one mode given ('" + A + "')");
        } else if (A == "wire") {
            // The name is caught before FindMode; O.Mode keeps its default, so Wire is what tells
            // that no device mode applies.
            O.Wire = true;
            ModeSeen = true;
        } else {
            O.Mode = FindMode(A);
            if (O.Mode == nullptr)
                Fail("unknown mode '" + A + "'");
            ModeSeen = true;
        }
    }
    if (O.OutTty.empty() != O.InTty.empty())
        Fail("--out-tty and --in-tty go together");
    if (!O.OutTty.empty() && O.OutTty == O.InTty)
        Fail("the out port's far end and the in port's far end must differ");
    if (!O.OutTty.empty() && !O.Folder.empty())
        Fail("--dir publishes ports of the device's own; --out-tty and --in-tty play on given ones");
    // Defaults count too: --out 7 alone fails, since the in port is 7 unless told otherwise.
    if (O.Out == O.In)
        Fail("the out port and the in port must differ");
    // A rate above 0 can only have come from --line at this point.
    if ((O.Cable || O.WireRate > 0) && !O.Wire)
        Fail("--cable and --line are the wire mode's");
    if (O.Wire && O.Pace && O.WireRate == 0)
        O.WireRate = serial::TestCharactersPerSecond;
    return O;
}
