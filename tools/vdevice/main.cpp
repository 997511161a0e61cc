// portbench-vdevice: a device under test made of pseudo-terminals.
//
// It publishes two ports, the program's out port and in port, as com<N> links
// in a folder (point PORTBENCH_PORTS at it), and plays the far end: what the
// program sends on its out port comes back on its in port as the mode says.
// It reads every port it owns all the time and never blocks on one nobody reads.

#include "Nmea.h"
#include "PtyLink.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 19200 baud, 7 data bits, parity, 1 stop bit, plus the start bit: 10 bits a character.
constexpr auto CharTime = std::chrono::nanoseconds(1'000'000'000 / 1920);
// Silence after a probe's last byte that ends it (probes carry no terminator).
constexpr auto ProbeGap = 2ms;
constexpr auto LateBy = 1200ms;

volatile std::sig_atomic_t Stop = 0;

void OnSignal(int /*Signal*/) { Stop = 1; }

enum class TMode { Echo, EchoCrLf, Corrupt, Silent, Late, GpsSink };

struct TOptions {
    TMode Mode = TMode::Echo;
    std::string Folder;
    unsigned Out = 9;
    unsigned In = 7;
    bool Pace = false;
    std::string Timing;
};

const char* const Usage
    = "usage: portbench-vdevice [--out N] [--in N] [--dir FOLDER] [--pace] [MODE]\n"
      "\n"
      "Makes pseudo-terminal ports com<out> and com<in> in FOLDER (default: a new\n"
      "temporary folder), prints the PORTBENCH_PORTS=... line to use, and plays the\n"
      "device between the program's out port and in port.\n"
      "\n"
      "modes:\n"
      "  echo       each probe back on the in port, ended by CR (default);\n"
      "             NMEA sentences on the out port are checked and printed\n"
      "  echo-crlf  each probe back ended by CR LF\n"
      "  corrupt    like echo, but every seventh reply has one byte changed\n"
      "  silent     reads everything, replies nothing\n"
      "  late       replies 1.2 s after the probe\n"
      "  gps-sink   checks every NMEA sentence on the out port and prints it\n"
      "\n"
      "options:\n"
      "  --out N    the program's out port number (default 9)\n"
      "  --in N     the program's in port number (default 7)\n"
      "  --dir F    publish the ports in folder F, which must exist\n"
      "  --pace     move bytes at the wire rate of 19200 baud 7E1 (1920 chars/s)\n"
      "  --timing F write a line to F for each probe and each NMEA sentence: when its\n"
      "             first byte arrived and, for a probe, when its reply's last byte left\n"
      "             (nanoseconds of the monotonic clock)\n";

std::optional<TMode> ModeOf(const std::string& Name)
{
    if (Name == "echo")
        return TMode::Echo;
    if (Name == "echo-crlf")
        return TMode::EchoCrLf;
    if (Name == "corrupt")
        return TMode::Corrupt;
    if (Name == "silent")
        return TMode::Silent;
    if (Name == "late")
        return TMode::Late;
    if (Name == "gps-sink")
        return TMode::GpsSink;
    return std::nullopt;
}

std::optional<unsigned> PortOf(const std::string& Text)
{
    if (Text.empty() || Text.size() > 3 || Text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long N = std::stoul(Text);
    if (N < 1 || N > 255)
        return std::nullopt;
    return static_cast<unsigned>(N);
}

[[noreturn]] void Fail(const std::string& Why)
{
    std::fprintf(stderr, "portbench-vdevice: %s\n\n%s", Why.c_str(), Usage);
    std::exit(2);
}

TOptions ParseArguments(int argc, char* argv[])
{
    TOptions O;
    bool ModeSeen = false;
    for (int I = 1; I < argc; ++I) {
        const std::string A = argv[I];
        const auto Value = [&]() -> std::string {
            if (I + 1 >= argc)
                Fail(A + " needs a value");
            return argv[++I];
        };
        if (A == "-h" || A == "--help") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (A == "--out" || A == "--in") {
            const std::string V = Value();
            const auto N = PortOf(V);
            if (!N)
                Fail(A + " takes a port number from 1 to 255, not '" + V + "'");
            (A == "--out" ? O.Out : O.In) = *N;
        } else if (A == "--dir") {
            O.Folder = Value();
            if (!std::filesystem::is_directory(O.Folder))
                Fail("--dir: '" + O.Folder + "' is not a folder");
        } else if (A == "--timing") {
            O.Timing = Value();
        } else if (A == "--pace") {
            O.Pace = true;
        } else if (!A.empty() && A[0] == '-') {
            Fail("unknown option '" + A + "'");
        } else if (ModeSeen) {
            Fail("more than one mode given ('" + A + "')");
        } else {
            const auto M = ModeOf(A);
            if (!M)
                Fail("unknown mode '" + A + "'");
            O.Mode = *M;
            ModeSeen = true;
        }
    }
    if (O.Out == O.In)
        Fail("the out port and the in port must differ");
    return O;
}

void Say(const std::string& Line)
{
    std::fprintf(stdout, "%s\n", Line.c_str());
    std::fflush(stdout);
}

// A printable copy of bytes for this tool's own output.
std::string Printable(const std::string& Bytes)
{
    std::string Out;
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        if (B >= 0x20 && B < 0x7F) {
            Out += C;
        } else {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "<%02X>", B);
            Out += Hex;
        }
    }
    return Out;
}

// A temporary folder of our own, removed at exit.
class TOwnFolder {
public:
    TOwnFolder()
    {
        const char* Tmp = std::getenv("TMPDIR");
        std::string Template
            = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/portbench-ports.XXXXXX";
        if (::mkdtemp(Template.data()) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        FPath = Template;
    }
    TOwnFolder(const TOwnFolder&) = delete;
    TOwnFolder& operator=(const TOwnFolder&) = delete;
    ~TOwnFolder() { ::rmdir(FPath.c_str()); }
    [[nodiscard]] const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

class TDevice {
public:
    TDevice(const TOptions& Options, const std::string& Folder)
        : FOptions(Options), FOut(Folder, Options.Out), FIn(Folder, Options.In)
    {
        if (!Options.Timing.empty()) {
            FTiming = std::fopen(Options.Timing.c_str(), "w");
            if (FTiming == nullptr)
                throw std::runtime_error("cannot write " + Options.Timing);
        }
    }
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;
    ~TDevice()
    {
        if (FTiming != nullptr)
            std::fclose(FTiming);
    }

    void Run()
    {
        while (Stop == 0) {
            pollfd P[2] = {{FOut.Master(), POLLIN, 0}, {FIn.Master(), POLLIN, 0}};
            const int N = ::poll(P, 2, NextWakeMs());
            if (N < 0 && errno != EINTR)
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            const auto Now = TClock::now();
            if ((P[0].revents & POLLIN) != 0)
                Receive(FOut.ReadAvailable(), Now);
            // Whatever reaches the in port's far side is not ours to answer.
            if ((P[1].revents & POLLIN) != 0)
                (void)FIn.ReadAvailable();
            Step(Now);
        }
    }

private:
    struct TReply {
        TClock::time_point Due;
        std::string Bytes;
        TClock::time_point ProbeFirst;
    };

    static long long Ns(TClock::time_point T)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(T.time_since_epoch()).count();
    }
    void Record(const std::string& Line)
    {
        if (FTiming != nullptr) {
            std::fprintf(FTiming, "%s\n", Line.c_str());
            std::fflush(FTiming);
        }
    }

    void Receive(const std::string& Bytes, TClock::time_point Now)
    {
        if (Bytes.empty())
            return;
        if (FInbound.empty())
            FFirst = Now;
        FLast = Now;
        FInbound += Bytes;
    }

    [[nodiscard]] bool IsNmea() const
    {
        return FOptions.Mode == TMode::GpsSink || (!FInbound.empty() && FInbound[0] == '$');
    }

    void TakeSentences()
    {
        std::string::size_type End = 0;
        while ((End = FInbound.find("\r\n")) != std::string::npos) {
            const std::string Sentence = FInbound.substr(0, End);
            FInbound.erase(0, End + 2);
            Record("sentence " + std::to_string(Ns(FFirst)) + " " + Printable(Sentence.substr(0, 6)));
            FFirst = FLast;
            const std::string Problem = NmeaProblem(Sentence);
            Say((Problem.empty() ? "OK " : "BAD (" + Problem + ") ") + Printable(Sentence));
            if (FOptions.Mode != TMode::GpsSink && !FInbound.empty() && FInbound[0] != '$')
                return; // a probe follows
        }
    }

    [[nodiscard]] TClock::time_point ProbeDone() const
    {
        auto Done = FLast + ProbeGap;
        if (FOptions.Pace)
            Done = std::max(Done, FFirst + CharTime * static_cast<long>(FInbound.size()));
        return Done;
    }

    void Answer(std::string Probe, TClock::time_point Now)
    {
        ++FProbes;
        switch (FOptions.Mode) {
        case TMode::Silent:
        case TMode::GpsSink: return;
        case TMode::EchoCrLf: Probe += "\r\n"; break;
        case TMode::Corrupt:
            if (FProbes % 7 == 0) {
                const std::size_t At = FProbes % Probe.size();
                Probe[At] = static_cast<char>(Probe[At] ^ 0x01);
                Say("corrupted probe " + std::to_string(FProbes) + " at byte " + std::to_string(At));
            }
            Probe += '\r';
            break;
        default: Probe += '\r'; break;
        }
        FReplies.push_back({FOptions.Mode == TMode::Late ? Now + LateBy : Now, std::move(Probe), FFirst});
    }

    void Step(TClock::time_point Now)
    {
        if (IsNmea())
            TakeSentences();
        if (!FInbound.empty() && !IsNmea() && Now >= ProbeDone()) {
            Answer(std::move(FInbound), Now);
            FInbound.clear();
        }
        Send(Now);
        Report(Now);
    }

    void Send(TClock::time_point Now)
    {
        // A new burst starts its slots now: an idle line saves up no credit.
        if (FOutbound.empty())
            FNextChar = std::max(FNextChar, Now);
        while (!FReplies.empty() && FReplies.front().Due <= Now) {
            FOutbound += FReplies.front().Bytes;
            FOutboundEnds.push_back({FOutbound.size(), FReplies.front().ProbeFirst});
            FReplies.pop_front();
        }
        if (FOutbound.empty())
            return;
        std::size_t Allowed = FOutbound.size();
        if (FOptions.Pace) {
            // The characters whose slot on the wire has come.
            const auto Due = Now < FNextChar ? 0 : 1 + (Now - FNextChar) / CharTime;
            Allowed = std::min<std::size_t>(Allowed, static_cast<std::size_t>(Due));
        }
        if (Allowed == 0)
            return;
        const std::size_t Taken = FIn.WriteSome(FOutbound.substr(0, Allowed));
        if (Taken < Allowed) {
            // Nobody reads the in port; a real line would lose these too.
            FDropped += FOutbound.size() - Taken;
            FOutbound.clear();
            FOutboundEnds.clear();
        } else {
            FOutbound.erase(0, Taken);
            // A reply whose last byte has now left: when, against its probe's first byte.
            const auto Left = TClock::now();
            while (!FOutboundEnds.empty() && FOutboundEnds.front().first <= Taken) {
                Record("probe " + std::to_string(Ns(FOutboundEnds.front().second)) + " "
                       + std::to_string(Ns(Left)));
                FOutboundEnds.pop_front();
            }
            for (auto& End : FOutboundEnds)
                End.first -= Taken;
        }
        FNextChar += CharTime * static_cast<long>(Taken);
    }

    void Report(TClock::time_point Now)
    {
        if (Now < FNextReport)
            return;
        FNextReport = Now + 1s;
        if (FProbes != FReported) {
            Say("probes: " + std::to_string(FProbes));
            FReported = FProbes;
        }
        if (FDropped > 0) {
            Say("dropped " + std::to_string(FDropped) + " reply bytes: the in port is not being read");
            FDropped = 0;
        }
    }

    [[nodiscard]] int NextWakeMs() const
    {
        auto Next = TClock::now() + 100ms;
        if (!FInbound.empty() && !IsNmea())
            Next = std::min(Next, ProbeDone());
        if (!FReplies.empty())
            Next = std::min(Next, FReplies.front().Due);
        if (!FOutbound.empty())
            Next = std::min(Next, FOptions.Pace ? FNextChar : TClock::now());
        const auto Ms = std::chrono::ceil<std::chrono::milliseconds>(Next - TClock::now()).count();
        return static_cast<int>(std::clamp<long>(Ms, 0, 100));
    }

    TOptions FOptions;
    TPtyLink FOut;
    TPtyLink FIn;
    std::string FInbound;
    TClock::time_point FFirst;
    TClock::time_point FLast;
    std::deque<TReply> FReplies;
    std::string FOutbound;
    // Where each reply in FOutbound ends, and its probe's first byte.
    std::deque<std::pair<std::size_t, TClock::time_point>> FOutboundEnds;
    TClock::time_point FNextChar;
    FILE* FTiming = nullptr;
    TClock::time_point FNextReport;
    std::size_t FDropped = 0;
    unsigned long FProbes = 0;
    unsigned long FReported = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    // 1. What to play, and where.
    const TOptions Options = ParseArguments(argc, argv);
    // 2. Stop cleanly on a signal, so that the links go with us.
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    for (const int S : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(S, &Action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // 3. The folder and the two ports.
        std::unique_ptr<TOwnFolder> Own;
        std::string Folder = Options.Folder;
        if (Folder.empty()) {
            Own = std::make_unique<TOwnFolder>();
            Folder = Own->Path();
        }
        TDevice Device(Options, std::filesystem::absolute(Folder).string());
        Say("PORTBENCH_PORTS=" + std::filesystem::absolute(Folder).string());
        Say("out port COM" + std::to_string(Options.Out) + ", in port COM" + std::to_string(Options.In)
            + (Options.Pace ? ", paced at 1920 chars/s" : ""));
        // 4. Play the device until told to stop.
        Device.Run();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "portbench-vdevice: %s\n", E.what());
        return 1;
    }
    return 0;
}
