/*
 * Carries raw bytes between two far ends through one bounded queue for each direction. A single
 * loop in TImpl::Run polls both ends and standard input, applies commands first, then lets Take
 * queue what arrived and Deliver send what the pace allows, so the shared state needs no lock.
 * Faults are armed by Apply under a byte's offset and fire in Take when that byte arrives. The
 * queues, offsets and faults belong to the streams and not to the ports, so offsets run on when
 * the ports vanish and return.
 */
#include "Wire.h"

#include "Control.h"
#include "Device.h"
#include "FarEnd.h"

#include "LinePace.h"
#include "Record.h"
#include <cstdio>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A wire holds no more than a UART and a cable would: what it has not
// delivered yet stops it reading, so that the sender's writes back up.
constexpr std::size_t Holds = 4096;
// The byte a wire adds of its own.
constexpr char Added = 0x1B;

// One direction of the wire: bytes from one far end, on their way to one.
struct TStream {
    const char* From = "out";
    std::string Queue;
    unsigned long long Offset = 0; // bytes received so far
    TLinePace Pace;
    // Keyed by offset; several faults may share one, and they fire in the order they were armed.
    std::multimap<unsigned long long, TCommand::TKind> Faults;
    // Offset - Dropped + AddedBytes equals Delivered plus what is queued, until a vanish throws a
    // queue away uncounted.
    unsigned long long Delivered = 0;
    unsigned long long Dropped = 0;
    unsigned long long Changed = 0;
    unsigned long long AddedBytes = 0;
};

} // namespace

class TWireDevice::TImpl {
public:
    // The record opens before Plug, so a path that cannot be written throws before any port is
    // made.
    TImpl(const TOptions& Options, const std::string& Folder)
        : FOptions(Options), FFolder(Folder), FRecord(Options.Record)
    {
        FStreams[1].From = "in";
        // The time of one character: 1920 a second gives 520833 ns on a nanosecond clock. Without
        // a rate the pace keeps its default and holds nothing back.
        if (Options.WireRate > 0)
            for (TStream& S : FStreams)
                S.Pace.SetCharTime(std::chrono::duration_cast<TClock::duration>(
                    std::chrono::duration<double>(1.0 / Options.WireRate)));
        Plug();
    }

    ~TImpl()
    {
        NoteCounts();
        NoteUnreached();
    }

    // Faults armed beyond what came: said, so that one meant for a later run's bytes is not thought fired.
    void NoteUnreached() const
    {
        // Take erases faults as they fire, so those left here did not. One armed at an offset
        // already passed stays too, since Take looks up only the offset of the byte in hand.
        for (const TStream& S : FStreams)
            for (const auto& [Offset, Kind] : S.Faults) {
                FRecord.Note("unreached", TClock::now(),
                             "\"from\": \"" + std::string(S.From)
                                 + "\", \"offset\": " + std::to_string(Offset) + ", \"kind\": \""
                                 + KindName(Kind) + "\", \"received\": " + std::to_string(S.Offset));
                std::fprintf(
                    stderr,
                    "portbench-vdevice: the %s armed at offset %llu (%s) never fired: %llu bytes came "
                    "in all (offsets count from the device's start)\n",
                    KindName(Kind), Offset, S.From, S.Offset);
            }
    }

    // What each stream took and gave so far, for a script to hold a run to.
    void NoteCounts() const
    {
        for (const TStream& S : FStreams)
            FRecord.Note("counts", TClock::now(),
                         "\"from\": \"" + std::string(S.From) + "\", \"received\": "
                             + std::to_string(S.Offset) + ", \"delivered\": " + std::to_string(S.Delivered)
                             + ", \"dropped\": " + std::to_string(S.Dropped) + ", \"changed\": "
                             + std::to_string(S.Changed) + ", \"added\": " + std::to_string(S.AddedBytes));
    }

    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    void Run()
    {
        while (StopDevice == 0) {
            const bool Plugged = FOut.has_value();
            // With no POLLIN asked for, the bytes stay in the terminal and the sender's writes
            // back up. poll still reports hang-ups and errors.
            const auto Wants = [&](const TStream& S) {
                return static_cast<short>(Plugged && !FStalled && S.Queue.size() < Holds ? POLLIN : 0);
            };
            pollfd P[3] = {{Plugged ? FOut->Fd() : -1, Wants(FStreams[0]), 0},
                           {Plugged ? FIn->Fd() : -1, Wants(FStreams[1]), 0},
                           {FOptions.Control && !FControlEnded ? 0 : -1, POLLIN, 0}};
            // A signal makes poll fail with EINTR; revents then still hold their zeros, so the
            // pass finds nothing ready and the loop tests StopDevice again.
            const int N = ::poll(P, 3, NextWakeMs());
            if (N < 0 && errno != EINTR)
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            if ((P[2].revents & (POLLIN | POLLHUP)) != 0)
                TakeCommands();
            // Asked again because a vanish among the commands just taken may have removed the
            // ports since Plugged was set.
            if (!FOut)
                continue;
            // POLLIN was asked for only where the queue had room, and commands never lengthen a
            // queue, so the subtraction below cannot wrap: with 4000 bytes queued, at most 96 are
            // read.
            for (int I = 0; I < 2; ++I) {
                // A stall that came in with the bytes stops them here.
                if ((P[I].revents & POLLIN) != 0 && !FStalled)
                    Take(FStreams[I],
                         (I == 0 ? *FOut : *FIn).ReadAvailable(Holds - FStreams[I].Queue.size()));
                if ((P[I].revents & (POLLHUP | POLLERR)) != 0 && !FOptions.OutTty.empty())
                    throw std::runtime_error("a far end hung up: its other side is gone");
            }
            if (!FStalled) {
                // A plug sends each port's bytes back to it; a cable crosses them.
                Deliver(FStreams[0], FOptions.Cable ? *FIn : *FOut);
                Deliver(FStreams[1], FOptions.Cable ? *FOut : *FIn);
            }
        }
    }

private:
    void Take(TStream& S, const std::string& Bytes)
    {
        // An idle wire saves up no credit: bytes that find it empty start their slots now.
        if (S.Queue.empty())
            S.Pace.Start(TClock::now());
        for (const char B : Bytes) {
            // Offsets count bytes as they came in: dropping byte 2 of "abcd" sends "abd", and d
            // still has offset 3. Bytes the wire adds take no offset.
            const unsigned long long At = S.Offset++;
            bool Keep = true;
            char Byte = B;
            const auto [First, Last] = S.Faults.equal_range(At);
            for (auto F = First; F != Last; ++F) {
                switch (F->second) {
                case TCommand::TKind::Drop:
                    Keep = false;
                    ++S.Dropped;
                    break;
                case TCommand::TKind::Change:
                    // Flipping the lowest bit is sure to give another byte: 'A' (0x41) becomes '@'
                    // (0x40).
                    Byte = static_cast<char>(Byte ^ 0x01);
                    ++S.Changed;
                    break;
                case TCommand::TKind::Add:
                    // Goes ahead of the byte at this offset, and goes even if that byte is
                    // dropped.
                    S.Queue += Added;
                    ++S.AddedBytes;
                    break;
                default: break;
                }
                FRecord.Note("fault", TClock::now(),
                             "\"from\": \"" + std::string(S.From) + "\", \"offset\": " + std::to_string(At)
                                 + ", \"kind\": \"" + KindName(F->second) + "\"");
            }
            // Erased after the loop, as F still walks this range inside it.
            S.Faults.erase(First, Last);
            if (Keep)
                S.Queue += Byte;
        }
    }

    static const char* KindName(TCommand::TKind K)
    {
        return K == TCommand::TKind::Drop ? "drop" : K == TCommand::TKind::Change ? "change" : "add";
    }

    void Deliver(TStream& S, const TFarEnd& To)
    {
        const auto Now = TClock::now();
        if (S.Queue.empty())
            return;
        const std::size_t Allowed = S.Pace.Allowed(S.Queue.size(), Now);
        if (Allowed == 0)
            return;
        // The port may take fewer than allowed; only those taken leave the queue, are counted and
        // use up slots.
        const std::size_t Taken = To.WriteSome(S.Queue.substr(0, Allowed));
        S.Queue.erase(0, Taken);
        S.Delivered += Taken;
        S.Pace.Went(Taken);
    }

    [[nodiscard]] int NextWakeMs() const
    {
        auto Next = TClock::now() + 100ms;
        // POLLOUT is never asked for, so an unpaced queue the port did not take is tried again
        // after 1 ms.
        for (const TStream& S : FStreams)
            if (!S.Queue.empty() && !FStalled)
                Next = std::min(Next, S.Pace.Paced() ? S.Pace.Next() : TClock::now() + 1ms);
        // Rounded up: a slot 0.5 ms away waits 1 ms, where rounding down would give 0 and spin
        // until it came.
        const auto Ms = std::chrono::ceil<std::chrono::milliseconds>(Next - TClock::now()).count();
        // A slot already past gives a negative wait, which poll would take as no time limit.
        return static_cast<int>(std::clamp<long>(Ms, 0, 100));
    }

    void TakeCommands()
    {
        FControlEnded = !FCommands.Read([this](const std::variant<TCommand, std::string>& Parsed) {
            if (const auto* Why = std::get_if<std::string>(&Parsed))
                FRecord.Note("refused", TClock::now(), "\"why\": " + TRecord::Text(*Why));
            else
                Apply(std::get<TCommand>(Parsed));
        });
    }

    void Apply(const TCommand& C)
    {
        using K = TCommand::TKind;
        const auto At = TClock::now();
        switch (C.Kind) {
        case K::Drop:
        case K::Change:
        case K::Add:
            FStreams[C.FromIn ? 1 : 0].Faults.emplace(C.Offset, C.Kind);
            FRecord.Note("armed", At,
                         "\"from\": \"" + std::string(C.FromIn ? "in" : "out") + "\", \"offset\": "
                             + std::to_string(C.Offset) + ", \"kind\": \"" + KindName(C.Kind) + "\"");
            break;
        case K::Stall:
            FStalled = true;
            FRecord.Note("stalled", At);
            break;
        case K::Resume:
            FStalled = false;
            FRecord.Note("resumed", At);
            break;
        case K::Counts: NoteCounts(); break;
        case K::Vanish:
            if (!FOptions.OutTty.empty()) {
                FRecord.Note("refused", At, "\"why\": \"given terminals cannot vanish\"");
                break;
            }
            // Bytes in flight are lost with the ports, but offsets, counts and armed faults stay.
            FOut.reset();
            FIn.reset();
            for (TStream& S : FStreams)
                S.Queue.clear();
            FRecord.Note("vanished", At);
            break;
        case K::Return:
            if (!FOut)
                Plug();
            // Timed anew, after Plug, so that the ports exist by the time noted.
            FRecord.Note("back", TClock::now());
            break;
        default: FRecord.Note("refused", At, "\"why\": \"the wire mode takes no such command\""); break;
        }
    }

    void Plug()
    {
        if (FOptions.OutTty.empty()) {
            FOut.emplace(FFolder, FOptions.Out);
            FIn.emplace(FFolder, FOptions.In);
        } else {
            FOut.emplace(FOptions.OutTty);
            FIn.emplace(FOptions.InTty);
        }
    }

    TOptions FOptions;
    std::string FFolder;
    TRecord FRecord;
    // Filled and emptied together, which is why Run tests FOut alone.
    std::optional<TFarEnd> FOut;
    std::optional<TFarEnd> FIn;
    TStream FStreams[2];
    bool FStalled = false;
    bool FControlEnded = false;
    TCommandInput FCommands;
};

TWireDevice::TWireDevice(const TOptions& Options, const std::string& Folder)
    : FImpl(std::make_unique<TImpl>(Options, Folder))
{
}

// Defined here, where TImpl is complete, as unique_ptr needs in order to delete it.
TWireDevice::~TWireDevice() = default;

void TWireDevice::Run() { FImpl->Run(); }
