#include "Device.h"

#include "FarEnd.h"
#include "Nmea.h"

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

volatile std::sig_atomic_t StopDevice = 0;

void Say(const std::string& Line)
{
    std::fprintf(stdout, "%s\n", Line.c_str());
    std::fflush(stdout);
}

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 19200 baud, 7 data bits, parity, 1 stop bit, plus the start bit: 10 bits a character.
constexpr auto CharTime = std::chrono::nanoseconds(1'000'000'000 / 1920);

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

} // namespace

class TDevice::TImpl {
public:
    TImpl(const TOptions& Options, const std::string& Folder)
        : FOptions(Options), FOut(FarEnd(Options.OutTty, Folder, Options.Out)),
          FIn(FarEnd(Options.InTty, Folder, Options.In))
    {
        if (!Options.Timing.empty()) {
            FTiming.reset(std::fopen(Options.Timing.c_str(), "w"));
            if (!FTiming)
                throw std::runtime_error("cannot write " + Options.Timing);
        }
    }

    void Run()
    {
        while (StopDevice == 0) {
            pollfd P[2] = {{FOut.Fd(), POLLIN, 0}, {FIn.Fd(), POLLIN, 0}};
            const int N = ::poll(P, 2, NextWakeMs());
            if (N < 0 && errno != EINTR)
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            const auto Now = TClock::now();
            if ((P[0].revents & POLLIN) != 0)
                Receive(FOut.ReadAvailable(), Now);
            // Whatever reaches the in port's far side is not ours to answer.
            if ((P[1].revents & POLLIN) != 0)
                (void)FIn.ReadAvailable();
            // A given terminal hangs up only when whatever held its other side is gone.
            for (const pollfd& Q : P)
                if ((Q.revents & (POLLHUP | POLLERR)) != 0)
                    throw std::runtime_error("a far end hung up: its other side is gone");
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
        if (FTiming) {
            std::fprintf(FTiming.get(), "%s\n", Line.c_str());
            std::fflush(FTiming.get());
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
        return FOptions.Mode->NmeaOnly || (!FInbound.empty() && FInbound[0] == '$');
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
            if (!FOptions.Mode->NmeaOnly && !FInbound.empty() && FInbound[0] != '$')
                return; // a probe follows
        }
    }

    [[nodiscard]] TClock::time_point ProbeDone() const
    {
        auto Done = FLast + FOptions.Gap;
        if (FOptions.Pace)
            Done = std::max(Done, FFirst + CharTime * static_cast<long>(FInbound.size()));
        return Done;
    }

    void Answer(const std::string& Probe, TClock::time_point Now)
    {
        ++FProbes;
        std::optional<TAnswer> Reply = FOptions.Mode->Answer(Probe, FProbes);
        if (!Reply)
            return;
        if (!Reply->Note.empty())
            Say(Reply->Note);
        FReplies.push_back({Now + Reply->Delay, std::move(Reply->Bytes), FFirst});
    }

    void Step(TClock::time_point Now)
    {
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

    static TFarEnd FarEnd(const std::string& Tty, const std::string& Folder, unsigned Number)
    {
        return Tty.empty() ? TFarEnd(Folder, Number) : TFarEnd(Tty);
    }

    TOptions FOptions;
    TFarEnd FOut;
    TFarEnd FIn;
    std::string FInbound;
    TClock::time_point FFirst;
    TClock::time_point FLast;
    std::deque<TReply> FReplies;
    std::string FOutbound;
    // Where each reply in FOutbound ends, and its probe's first byte.
    std::deque<std::pair<std::size_t, TClock::time_point>> FOutboundEnds;
    TClock::time_point FNextChar;
    struct TClose {
        void operator()(FILE* F) const { std::fclose(F); }
    };
    std::unique_ptr<FILE, TClose> FTiming;
    TClock::time_point FNextReport;
    std::size_t FDropped = 0;
    unsigned long FProbes = 0;
    unsigned long FReported = 0;
};

TDevice::TDevice(const TOptions& Options, const std::string& Folder)
    : FImpl(std::make_unique<TImpl>(Options, Folder))
{
}

TDevice::~TDevice() = default;

void TDevice::Run() { FImpl->Run(); }
