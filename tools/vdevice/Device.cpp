/*
 * Plays the device at the far side of two serial ports, in one thread around poll. Bytes from the
 * out port gather in FInbound, where they are cut into NMEA sentences, which are checked and
 * reported, or taken as a probe once the line has been quiet long enough. The mode's answer to a
 * probe waits in FReplies until it is due, then moves to FOutbound and leaves through the in port
 * at the line's pace. Commands on standard input change this state between passes, so nothing
 * needs a lock.
 */
#include "Device.h"

#include "Control.h"
#include "FarEnd.h"
#include "LinePace.h"
#include "Nmea.h"
#include "Record.h"
#include "serial/WireFormat.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

// A type that a signal handler may write. Run looks at it once a pass and poll sleeps 100 ms at
// most, so a stop is seen soon even when no signal interrupts the wait.
volatile std::sig_atomic_t StopDevice = 0;

void Say(const std::string& Line)
{
    std::fprintf(stdout, "%s\n", Line.c_str());
    // Flushed line by line, since stdout to a pipe or file is otherwise held back in blocks.
    std::fflush(stdout);
}

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The test line's pace: one character's wire time.
constexpr auto CharTime = std::chrono::nanoseconds(1'000'000'000 / serial::TestCharactersPerSecond);

// A printable copy of bytes for this tool's own output.
std::string Printable(const std::string& Bytes)
{
    std::string Out;
    for (const char C : Bytes) {
        // Plain char may be signed: without the cast, byte 0x80 would be negative and print as
        // more than two digits. A carriage return comes out as <0D>.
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

// Bytes as hex digits, for the record.
std::string Hex(const std::string& Bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string Out;
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        Out += Digits[B >> 4];
        Out += Digits[B & 15];
    }
    return Out;
}

} // namespace

class TDevice::TImpl {
public:
    TImpl(const TOptions& Options, const std::string& Folder)
        : FOptions(Options), FFolder(Folder), FRecord(Options.Record)
    {
        // The far ends open before the timing file; if that file then fails, the exception
        // destroys the members already built, the far ends among them.
        Plug();
        if (!Options.Timing.empty()) {
            FTiming.reset(std::fopen(Options.Timing.c_str(), "w"));
            if (!FTiming)
                throw std::runtime_error("cannot write " + Options.Timing);
        }
    }

    void Run()
    {
        while (StopDevice == 0) {
            // A far end that is gone or stalled is not polled; standard input only with --control.
            const bool Plugged = FOut.has_value();
            // poll skips a negative descriptor and leaves its revents at zero. A stalled out port
            // keeps its descriptor with no events asked for, so a hang-up there is still reported.
            // FOut and FIn come and go together, so one test serves both.
            pollfd P[3] = {{Plugged ? FOut->Fd() : -1, static_cast<short>(FStalled ? 0 : POLLIN), 0},
                           {Plugged ? FIn->Fd() : -1, POLLIN, 0},
                           {FOptions.Control && !FControlEnded ? 0 : -1, POLLIN, 0}};
            const int N = ::poll(P, 3, NextWakeMs());
            // An interrupted poll falls through: revents are still the zeros set above, so the
            // pass only does its timed work before StopDevice is looked at again.
            if (N < 0 && errno != EINTR)
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            const auto Now = TClock::now();
            if ((P[0].revents & POLLIN) != 0)
                Receive(FOut->ReadAvailable(), Now);
            // Whatever reaches the in port's far side is not ours to answer.
            if ((P[1].revents & POLLIN) != 0)
                (void)FIn->ReadAvailable();
            // A given terminal hangs up only when whatever held its other side is gone.
            for (int I = 0; I < 2; ++I)
                if ((P[I].revents & (POLLHUP | POLLERR)) != 0)
                    throw std::runtime_error("a far end hung up: its other side is gone");
            // A closed pipe can report POLLHUP without POLLIN. Read has to run then too, to find
            // the end; otherwise poll would return at once on every pass.
            if ((P[2].revents & (POLLIN | POLLHUP)) != 0)
                TakeCommands();
            Step(Now);
        }
    }

private:
    // ProbeFirst travels with the reply so that the timing line can set the reply's last byte
    // against the probe's first.
    struct TReply {
        TClock::time_point Due;
        std::string Bytes;
        TClock::time_point ProbeFirst;
    };

    static long long Ns(TClock::time_point T) { return TRecord::Ns(T); }
    // Writes to the timing file, if there is one; events for the record go through Note instead.
    void Record(const std::string& Line)
    {
        if (FTiming) {
            std::fprintf(FTiming.get(), "%s\n", Line.c_str());
            std::fflush(FTiming.get());
        }
    }

    void Receive(const std::string& Bytes, TClock::time_point Now)
    {
        if (Bytes.empty())
            return;
        // FFirst is the arrival of the oldest byte still in FInbound and FLast that of the newest.
        // An empty read must not get here, as it would push FLast on and put off the probe's end.
        if (FInbound.empty())
            FFirst = Now;
        FLast = Now;
        FInbound += Bytes;
    }

    // The first byte decides for the whole buffer, so this must be asked again whenever the front
    // has been cut away.
    [[nodiscard]] bool IsNmea() const { return FMode->NmeaOnly || (!FInbound.empty() && FInbound[0] == '$'); }

    void TakeSentences()
    {
        std::string::size_type End = 0;
        while ((End = FInbound.find("\r\n")) != std::string::npos) {
            const std::string Sentence = FInbound.substr(0, End);
            FInbound.erase(0, End + 2);
            Record("sentence " + std::to_string(Ns(FFirst)) + " " + Printable(Sentence.substr(0, 6)));
            // What is left has no arrival time of its own, so it takes that of the latest read. A
            // sentence still without its line end stays in FInbound for a later pass.
            FFirst = FLast;
            const std::string Problem = NmeaProblem(Sentence);
            Say((Problem.empty() ? "OK " : "BAD (" + Problem + ") ") + Printable(Sentence));
            Note("sentence", FLast,
                 "\"ok\": " + std::string(Problem.empty() ? "true" : "false")
                     + ", \"problem\": " + TRecord::Text(Problem) + ", \"text\": " + TRecord::Text(Sentence));
            if (!FMode->NmeaOnly && !FInbound.empty() && FInbound[0] != '$')
                return; // a probe follows
        }
    }

    [[nodiscard]] TClock::time_point ProbeDone() const
    {
        // A probe has no end mark: it is over when Gap has passed since its last byte. With Pace,
        // a burst is also held for its time on the wire, so ten bytes read together are not done
        // before FFirst plus ten CharTime.
        auto Done = FLast + FOptions.Gap;
        if (FOptions.Pace)
            Done = std::max(Done, FFirst + CharTime * static_cast<long>(FInbound.size()));
        return Done;
    }

    void Answer(const std::string& Probe, TClock::time_point Now)
    {
        // Counted before the mode is asked, so the first probe is number 1. Vanishing does not
        // reset the count.
        ++FProbes;
        Note("probe", FFirst, "\"hex\": \"" + Hex(Probe) + "\"");
        std::optional<TAnswer> Reply = FMode->Answer(Probe, FProbes);
        if (!Reply)
            return;
        if (!Reply->Note.empty())
            Say(Reply->Note);
        // Replies leave strictly in the order of their probes, since Send looks at the front only:
        // one due in 100 ms waits behind an earlier one due in 500 ms.
        FReplies.push_back({Now + Reply->Delay + FOptions.Delay, std::move(Reply->Bytes), FFirst});
    }

    void Step(TClock::time_point Now)
    {
        // Sentences go first because a probe may stand behind them, and IsNmea is then asked again
        // on what remains. Sending comes after answering, so a reply without delay can start in
        // this same pass.
        if (IsNmea())
            TakeSentences();
        if (!FInbound.empty() && !IsNmea() && Now >= ProbeDone()) {
            Answer(FInbound, Now);
            FInbound.clear();
        }
        Send(Now);
        Report(Now);
    }

    void Send(TClock::time_point Now)
    {
        if (!FIn)
            return;
        SendFlood(Now);
        // Only an idle line starts its pace anew; replies joining a queue already under way follow
        // on its slots.
        if (FOutbound.empty())
            FPace.Start(Now);
        while (!FReplies.empty() && FReplies.front().Due <= Now) {
            FOutbound += FReplies.front().Bytes;
            // Each end is an offset into FOutbound. Replies of 5 and 3 bytes give ends 5 and 8;
            // when 6 bytes go, the first is recorded and the second becomes 2, matching the 2
            // bytes left.
            FOutboundEnds.push_back({FOutbound.size(), FReplies.front().ProbeFirst});
            FReplies.pop_front();
        }
        if (FOutbound.empty())
            return;
        const std::size_t Allowed = FPace.Allowed(FOutbound.size(), Now);
        if (Allowed == 0)
            return;
        const std::size_t Taken = Write(FOutbound.substr(0, Allowed));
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
        FPace.Went(Taken);
    }

    // A flood goes out beside the replies, paced on its own slots or all at once.
    void SendFlood(TClock::time_point Now)
    {
        if (FFlood.empty())
            return;
        const std::size_t Allowed = FFloodPace.Allowed(FFlood.size(), Now);
        if (Allowed == 0)
            return;
        const std::size_t Taken = Write(FFlood.substr(0, Allowed));
        FDropped += Allowed - Taken;
        // Erases what was allowed, not what was taken: refused bytes are lost and the flood keeps
        // its pace. Paced replies go out in pieces, so flood bytes can land in the middle of one.
        FFlood.erase(0, Allowed);
        FFloodPace.Went(Allowed);
    }

    // Writes to the in port what it takes now; with --control, says what went.
    std::size_t Write(const std::string& Bytes)
    {
        // FIn must be set here; Send returns before any write while the device has vanished.
        const std::size_t Taken = FIn->WriteSome(Bytes);
        if (Taken > 0)
            Note("in", TClock::now(), "\"hex\": \"" + Hex(Bytes.substr(0, Taken)) + "\"");
        if (Taken < Bytes.size())
            Note("lost", TClock::now(), "\"bytes\": " + std::to_string(Bytes.size() - Taken));
        return Taken;
    }

    // Fields is passed on as ready-made JSON members, such as "count": 40, so a caller quotes its
    // own values and puts free text through TRecord::Text.
    void Note(const char* Event, TClock::time_point At, const std::string& Fields = {}) const
    {
        FRecord.Note(Event, At, Fields);
    }

    // A refused line is noted and the device goes on. Once FControlEnded is set, Run leaves
    // standard input out of poll, which would otherwise wake for its end again and again.
    void TakeCommands()
    {
        // Commands over, the device plays on.
        FControlEnded = !FCommands.Read([this](const std::variant<TCommand, std::string>& Parsed) {
            if (const auto* Why = std::get_if<std::string>(&Parsed))
                Note("refused", TClock::now(), "\"why\": " + TRecord::Text(*Why));
            else
                Apply(std::get<TCommand>(Parsed));
        });
    }

    void Apply(const TCommand& C)
    {
        const auto At = TClock::now();
        using K = TCommand::TKind;
        if ((C.Kind == K::Vanish || C.Kind == K::Return) && !FOptions.OutTty.empty()) {
            Note("refused", At, "\"why\": \"given terminals cannot vanish\"");
            return;
        }
        switch (C.Kind) {
        case K::Mode:
            // Replies already queued stay as the old mode made them.
            FMode = C.Mode;
            Note("mode", At, "\"mode\": \"" + std::string(FMode->Name) + "\"");
            break;
        case K::Stall:
            FStalled = true;
            Note("stalled", At, "\"filled\": " + std::to_string(FOut ? FOut->Fill() : 0));
            break;
        case K::Resume:
            FStalled = false;
            // An unfinished sentence from before the stall goes too, so that it cannot join up
            // with what arrives next. The count noted covers only the bytes read from the port
            // here.
            FInbound.clear();
            Note("resumed", At, "\"dropped\": " + std::to_string(FOut ? FOut->ReadAvailable().size() : 0));
            break;
        case K::Flood:
            // A flood during another is appended to it, and its pace is left running. Both share
            // FFloodPace, so the newer command's paced or fast also holds for what remains of the
            // older.
            if (FFlood.empty())
                FFloodPace.Start(TClock::now());
            FFloodPace.SetCharTime(C.Paced ? TClock::duration(CharTime) : TClock::duration{});
            FFlood += FloodBytes(C.Count, C.Returns);
            Note("flood", At, "\"count\": " + std::to_string(C.Count));
            break;
        case K::Vanish:
            Unplug();
            Note("vanished", At);
            break;
        case K::Return:
            if (!FOut)
                Plug();
            // Stamped after Plug rather than with At, so the time noted is one at which the new
            // ends exist. With the ends still there, nothing is opened but the event is noted all
            // the same.
            Note("back", TClock::now());
            break;
        case K::Drop:
        case K::Change:
        case K::Add:
        case K::Counts: Note("refused", At, "\"why\": \"byte faults and counts are the wire mode's\""); break;
        }
    }

    // The far ends, and whatever was under way between them, go together.
    void Unplug()
    {
        FOut.reset();
        FIn.reset();
        FInbound.clear();
        FReplies.clear();
        FOutbound.clear();
        FOutboundEnds.clear();
        FFlood.clear();
        // Cleared so that the ends Plug makes next are read from the start.
        FStalled = false;
    }

    void Plug()
    {
        PlugOne(FOut, FOptions.OutTty, FFolder, FOptions.Out);
        PlugOne(FIn, FOptions.InTty, FFolder, FOptions.In);
    }

    void Report(TClock::time_point Now)
    {
        if (Now < FNextReport)
            return;
        // FNextReport starts at the clock's epoch, so the first pass may report at once; after
        // that a second lies between reports, and lines with nothing new are left out.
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
        // The cap bounds the sleep when nothing is pending; the earliest of the deadlines below
        // shortens it.
        auto Next = TClock::now() + 100ms;
        if (!FInbound.empty() && !IsNmea())
            Next = std::min(Next, ProbeDone());
        if (!FReplies.empty())
            Next = std::min(Next, FReplies.front().Due);
        if (!FOutbound.empty())
            Next = std::min(Next, FPace.Next());
        if (!FFlood.empty())
            Next = std::min(Next, FFloodPace.Next());
        // Rounded up: with 0.3 ms to go, rounding down would give 0 and spin until the deadline.
        // One already past comes out negative and is clamped to 0.
        const auto Ms = std::chrono::ceil<std::chrono::milliseconds>(Next - TClock::now()).count();
        return static_cast<int>(std::clamp<long>(Ms, 0, 100));
    }

    static void PlugOne(std::optional<TFarEnd>& End, const std::string& Tty, const std::string& Folder,
                        unsigned Number)
    {
        // emplace destroys an end already held before it builds the new one in place.
        if (Tty.empty())
            End.emplace(Folder, Number);
        else
            End.emplace(Tty);
    }

    // Must stay ahead of FMode and FPace, whose initialisers read it: members are initialised in
    // the order they are declared.
    TOptions FOptions;
    std::string FFolder;
    const TMode* FMode = FOptions.Mode;
    // Empty while the device has vanished.
    std::optional<TFarEnd> FOut;
    std::optional<TFarEnd> FIn;
    bool FStalled = false;
    bool FControlEnded = false;
    TCommandInput FCommands;
    std::string FFlood;
    // A flood goes out beside the replies, on slots of its own.
    TLinePace FFloodPace;
    std::string FInbound;
    TClock::time_point FFirst;
    TClock::time_point FLast;
    std::deque<TReply> FReplies;
    std::string FOutbound;
    // Where each reply in FOutbound ends, and its probe's first byte.
    std::deque<std::pair<std::size_t, TClock::time_point>> FOutboundEnds;
    TLinePace FPace{FOptions.Pace ? TClock::duration(CharTime) : TClock::duration{}};
    // unique_ptr calls this only for a pointer that is not null, so without a timing file fclose
    // is not reached.
    struct TClose {
        void operator()(FILE* F) const { std::fclose(F); }
    };
    std::unique_ptr<FILE, TClose> FTiming;
    TRecord FRecord;
    TClock::time_point FNextReport;
    std::size_t FDropped = 0;
    unsigned long FProbes = 0;
    unsigned long FReported = 0;
};

TDevice::TDevice(const TOptions& Options, const std::string& Folder)
    : FImpl(std::make_unique<TImpl>(Options, Folder))
{
}

// Defined here, where TImpl is complete, as unique_ptr needs to delete it.
TDevice::~TDevice() = default;

// Returns once StopDevice is set; a failed poll or a far end hanging up leaves as
// std::runtime_error.
void TDevice::Run() { FImpl->Run(); }
