#include "WireLoop.h"

#include "base/Percentile.h"
#include "serial/DeviceWait.h"
#include "serial/LineFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace cable {
namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The driver taking nothing for this long ends the stream.
constexpr auto StuckAfter = 5s;
// What still comes back after the line went quiet this long is not waited
// for: a short while once all is back, longer while bytes are owed (a wire
// that stalls holds them).
constexpr auto QuietEnd = 300ms;
constexpr auto QuietOwed = 2s;
// Blocks that never come back whole, after which the timing stops.
constexpr int MissingEnough = 3;
// The timed blocks stop after this long, however few were timed: on a slow
// line each takes a good part of a second.
constexpr auto TripBudget = 1s;
// A stop asked for (a signal) waits no longer than this for what is on its way.
constexpr auto StopWait = 1s;
// The most 64 KiB reads a wire takes in one round: 1 MiB, far more than any
// serial line brings between two rounds.
constexpr int ChunksARound = 16;
// The fewest bytes kept on their way, however slow the line.
constexpr std::uint64_t InFlightFloor = 32;
// While the reader pauses, the most on its way: more than any driver and
// device hold, and a bound where nothing holds the sender back (a socket).
constexpr std::uint64_t PauseInFlight = 16 * 1024 * 1024;
// Before the stream, the line must be quiet this long (or three characters'
// time, if longer): bytes still arriving then come from before (a stopped
// run's last ones, a far end still talking) and are set aside. A line that
// keeps talking is waited for no longer than QuietGiveUp.
constexpr auto QuietBefore = 50ms;
constexpr auto QuietGiveUp = 1s;
// Whose bytes came where is told by a stream's first bytes, looked for in
// the first bytes each port received: 16 bytes of the pattern are 80 bits or
// more of it, which no other stream lines up with by chance.
constexpr std::size_t MarkSize = 16;
constexpr std::size_t FirstKept = 4096;

// Keeps the first FirstKept bytes of what a port received.
void KeepFirst(std::vector<std::uint8_t>& Kept, const std::uint8_t* Data, std::size_t Size)
{
    const std::size_t Room = FirstKept - std::min(FirstKept, Kept.size());
    Kept.insert(Kept.end(), Data, Data + std::min(Room, Size));
}

class TWire {
public:
    TWire(const TLoopWire& Wire, std::size_t Index, const TLoopPlan& Plan, bool MayWait)
        : FWire(Wire), FPlan(Plan), FMayWait(MayWait), FPause(Plan.Pause),
          FPattern(WireSeed(Plan.Seed, Index), Wire.Line.ByteSize, Wire.Line.Flow == serial::TFlow::XonXoff),
          FCheck(FPattern), FCharTime(std::chrono::duration_cast<TClock::duration>(
                                std::chrono::duration<double>(1.0 / serial::CharactersPerSecond(Wire.Line))))
    {
        if (serial::TLineCounters C; FWire.In->GetCounters(C))
            FCountersBefore = C;
        FInFlightCap = std::max<std::uint64_t>(
            InFlightFloor, static_cast<std::uint64_t>(serial::CharactersPerSecond(Wire.Line)));
        FStart = TClock::now();
        FLastProgress = FStart;
        FLastStale = FStart;
        FQuietSince = FStart;
        FQuietFor = std::max<TClock::duration>(QuietBefore, 3 * FCharTime);
    }

    [[nodiscard]] bool Done() const { return FPhase == TPhase::Done; }
    [[nodiscard]] bool Away() const { return FPhase == TPhase::Away; }
    // Its device failed, and the run may wait for it: the run sends it away.
    [[nodiscard]] bool LostDevice() const { return FLostDevice; }
    // Whether it uses Device, while it has devices.
    [[nodiscard]] bool Uses(const serial::TSerialDevice* Device) const
    {
        return !Away() && !Done() && (FWire.Out == Device || FWire.In == Device);
    }
    [[nodiscard]] bool WantsToWrite(TClock::time_point Now) const
    {
        return (FPhase == TPhase::Stream && Allowed(Now) > 0) || (FPhase == TPhase::Trip && FTripLeft > 0);
    }
    [[nodiscard]] const serial::TSerialDevice* OutDevice() const { return FWire.Out; }
    [[nodiscard]] const serial::TSerialDevice* InDevice() const { return FWire.In; }

    // Its out port is read by no wire: what comes back there is kept, so
    // that a plug where the cable should be is found.
    void WatchOut() { FWatchOut = true; }
    // Another wire writes to its in port: what that port sends of its own is not known.
    void InWrittenByOthers() { FInWrittenByOthers = true; }
    [[nodiscard]] bool ReaderPaused() const { return FPause.Paused(); }
    // The first bytes of its stream, and the first bytes its in port and
    // (where watched) its out port received.
    [[nodiscard]] std::vector<std::uint8_t> Mark() const
    {
        std::vector<std::uint8_t> Bytes(MarkSize);
        FPattern.Fill(0, Bytes.data(), Bytes.size());
        return Bytes;
    }
    [[nodiscard]] const std::vector<std::uint8_t>& FirstIn() const { return FFirstBytesIn; }
    [[nodiscard]] const std::vector<std::uint8_t>& FirstBackOnOut() const { return FFirstBackOnOut; }
    TLoopResult& Judged() { return FResult; }

    // When it next needs a look, whatever the line does.
    [[nodiscard]] TClock::time_point NextLook(TClock::time_point Now) const
    {
        if (FPhase == TPhase::Stream && Allowed(Now) == 0)
            return Now + 2ms;
        return Now + 20ms;
    }

    // Whether bytes moved, either way.
    bool Step(TClock::time_point Now)
    {
        if (FPhase == TPhase::Done || FPhase == TPhase::Away)
            return false;
        const std::uint64_t Moved = FSent + FCheck.Counts().Received;
        if (FWatchOut)
            ReadOwnOut();
        if (FPause.Paused() && FWire.Out && FWire.In) {
            FPause.Look(Now, *FWire.Out, *FWire.In);
            if (FPause.End(Now, FSent, FPhase == TPhase::Stream && FSent < Target()))
                ReadingAgain(Now);
        }
        StepPhase(Now);
        return FSent + FCheck.Counts().Received != Moved;
    }

    void StepPhase(TClock::time_point Now)
    {
        if (FPhase == TPhase::Quiet)
            SetAsideStale(Now);
        else if (!FPause.Paused())
            Read();
        if (DeviceFailed())
            return;
        switch (FPhase) {
        case TPhase::Quiet: Quiet(Now); break;
        case TPhase::Stream: Stream(Now); break;
        case TPhase::Settle: Settle(Now); break;
        case TPhase::Trip: Trip(Now); break;
        case TPhase::Away:
        case TPhase::Done: break;
        }
    }

    void Interrupt()
    {
        FResult.Interrupted = true;
        const auto Now = TClock::now();
        if (FPause.End(Now, FSent, false, true))
            ReadingAgain(Now);
        if (FPhase == TPhase::Quiet || FPhase == TPhase::Away)
            Finish();
        if (FPhase == TPhase::Stream || FPhase == TPhase::Trip)
            StartSettle(Now, true);
        if (FPhase == TPhase::Settle) {
            FEnding = true;
            FSettleBy = std::min(FSettleBy, Now + StopWait);
        }
    }

    // The device went: what came is judged, what was on its way is lost to
    // the outage (returned), and the wire waits, its devices no longer used.
    std::uint64_t GoAway(TClock::time_point Now)
    {
        FPause.End(Now, FSent, false, true);
        FLostDevice = false;
        FResumeTo = FPhase;
        FPhase = TPhase::Away;
        FAwayAt = Now;
        FWire.Out = FWire.In = nullptr;
        const std::uint64_t Lost = FCheck.Resync(FSent);
        FResult.LostToOutages += Lost;
        return Lost;
    }

    // A stream whose time ran out while it waited.
    [[nodiscard]] bool TimeUpAway(TClock::time_point Now) const
    {
        return FResumeTo == TPhase::Stream && FPlan.Bytes == 0 && Now - FStart >= FPlan.Duration;
    }

    // Its devices back, opened again: stale bytes set aside first, then on where it was.
    void Resume(const TLoopWire& Devices, TClock::time_point Now)
    {
        FWire.Out = Devices.Out;
        FWire.In = Devices.In;
        const TClock::duration Gone = Now - FAwayAt;
        FAwayFor += Gone;
        if (FCheck.Counts().Received > 0)
            FAwayInStream += Gone;
        FTripsBegan += Gone;
        // The counters of a device opened again start afresh.
        FCountersBefore.reset();
        if (serial::TLineCounters C; FWire.In->GetCounters(C))
            FCountersBefore = C;
        FPhase = TPhase::Quiet;
        FQuietSince = Now;
        FLastStale = Now;
        FLastProgress = Now;
    }

    // Not back: the device is gone for good.
    void GiveUp()
    {
        FResult.Vanished = true;
        Finish();
    }

    TLoopResult Result() const { return FResult; }

private:
    enum class TPhase { Quiet, Stream, Settle, Trip, Away, Done };

    // A read or write found the device gone: the wire ends, or the run sends it away.
    bool DeviceFailed()
    {
        if (!FLostDevice)
            return false;
        if (!FMayWait) {
            FLostDevice = false;
            FResult.Vanished = true;
            Finish();
        }
        return true;
    }

    [[nodiscard]] std::uint64_t Target() const { return FPlan.Bytes > 0 ? FPlan.Bytes : UINT64_MAX; }

    // The bytes written to its in port that its driver has sent on so far:
    // its own on a plug (less what the driver still queues), none on a
    // cable's far port that no wire writes to; unknown where another wire does.
    [[nodiscard]] std::optional<std::uint64_t> WrittenToIn() const
    {
        if (FWire.In == FWire.Out)
            return FWire.Out ? FSent - std::min<std::uint64_t>(FSent, FWire.Out->OutputQueued()) : FSent;
        if (FInWrittenByOthers)
            return std::nullopt;
        return 0;
    }

    // The pause over: what waited is read from now on, and the waits count from here.
    void ReadingAgain(TClock::time_point Now)
    {
        FLastIn = Now;
        FLastProgress = Now;
        if (FPhase == TPhase::Settle)
            StartSettle(Now, FEnding);
    }

    // Bytes the stream may send now.
    [[nodiscard]] std::uint64_t Allowed(TClock::time_point Now) const
    {
        if (FSent >= Target())
            return 0;
        std::uint64_t Left = Target() - FSent;
        if (FPlan.Rate > 0) {
            const double Due
                = FPlan.Rate * std::chrono::duration<double>(Now - FStart - FAwayFor).count() + 1;
            const auto Whole = static_cast<std::uint64_t>(Due);
            Left = std::min(Left, Whole > FSent ? Whole - FSent : 0);
        }
        // No more on its way than a second of the line (a few bytes at the
        // least), so that a stop or the end of --duration waits for no more
        // than that: a pty does not pace
        // the sender as a UART's queue does, and a stream far ahead of the
        // line would outlast its --duration by the backlog. Bytes back and
        // not judged yet (the check looks past a fault) are no longer on their way.
        // While the reader pauses the sender goes as fast as the driver takes
        // bytes, so as to fill what holds them.
        const std::uint64_t Back = FCheck.Reached() + FCheck.Waiting();
        const std::uint64_t InFlight = FSent - std::min(FSent, Back);
        const std::uint64_t Cap = FPause.Paused() ? std::max(FInFlightCap, PauseInFlight) : FInFlightCap;
        return std::min(Left, Cap > InFlight ? Cap - InFlight : 0);
    }

    // Reads what there is, a chunk at a time, to Take, and no more than a
    // round's worth (a far end that never pauses must not hold the poll); a
    // device gone ends the run.
    template <typename TTake>
    void ReadAll(TTake Take)
    {
        for (int Chunk = 0; Chunk < ChunksARound; ++Chunk) {
            const long N = FWire.In->ReadSome(FBuffer.data(), FBuffer.size());
            if (N < 0) {
                FLostDevice = true;
                return;
            }
            if (N == 0)
                return;
            Take(static_cast<std::size_t>(N));
            // A short read took all there was: asking again would only say so.
            if (static_cast<std::size_t>(N) < FBuffer.size())
                return;
        }
    }

    // What came back on the out port, its first bytes kept; the rest, and a
    // read that fails, are the stream's business, not this look's.
    void ReadOwnOut()
    {
        if (FWire.Out == nullptr || FFirstBackOnOut.size() >= FirstKept)
            return;
        const long N = FWire.Out->ReadSome(FBuffer.data(), FBuffer.size());
        if (N > 0)
            KeepFirst(FFirstBackOnOut, FBuffer.data(), static_cast<std::size_t>(N));
    }

    void Read()
    {
        ReadAll([this](std::size_t N) {
            const auto Now = TClock::now();
            KeepFirst(FFirstBytesIn, FBuffer.data(), N);
            if (FCheck.Counts().Received == 0) {
                FFirstIn = Now;
                FFirstChunk = N;
            }
            FCheck.Take(FBuffer.data(), N);
            FLastIn = Now;
            if (FPhase != TPhase::Trip) {
                FStreamLastIn = Now;
                FStreamReceived = FCheck.Counts().Received;
                NoteProgress(Now);
            }
        });
    }

    void NoteProgress(TClock::time_point Now)
    {
        auto& Progress = FResult.Progress;
        const double Seconds = std::chrono::duration<double>(Now - FStart).count();
        if (!Progress.empty() && Seconds - Progress.back().Seconds < FProgressEvery)
            return;
        Progress.push_back({Seconds, FCheck.Counts().Received});
        // Half the points, twice the step: a run of any length keeps a short list.
        if (Progress.size() >= 1024) {
            for (std::size_t I = 1; I < Progress.size() / 2; ++I)
                Progress[I] = Progress[2 * I];
            Progress.resize(Progress.size() / 2);
            FProgressEvery *= 2;
        }
    }

    void SetAsideStale(TClock::time_point Now)
    {
        ReadAll([this, Now](std::size_t N) {
            KeepFirst(FFirstBytesIn, FBuffer.data(), N);
            FResult.SetAside += N;
            FLastStale = Now;
        });
    }

    void Quiet(TClock::time_point Now)
    {
        if (Now - FLastStale < FQuietFor && Now - FQuietSince < QuietGiveUp)
            return;
        // Back from an outage: on where it was, a block lost to it timed again.
        switch (std::exchange(FResumeTo, TPhase::Quiet)) {
        case TPhase::Settle: StartSettle(Now, FEnding); return;
        case TPhase::Trip:
            FPhase = TPhase::Trip;
            StartTrip();
            return;
        case TPhase::Stream:
            FPhase = TPhase::Stream;
            Stream(Now);
            return;
        default: break;
        }
        FPhase = TPhase::Stream;
        FStart = Now;
        FLastProgress = Now;
        Stream(Now);
    }

    // Writes up to Size bytes of the pattern from where it stands; the count taken.
    std::uint64_t Send(std::uint64_t Size)
    {
        const auto N = static_cast<std::size_t>(std::min<std::uint64_t>(Size, FOutBuffer.size()));
        FPattern.Fill(FSent, FOutBuffer.data(), N);
        const long Took = FWire.Out->WriteSome(FOutBuffer.data(), N);
        if (Took < 0) {
            FLostDevice = true;
            return 0;
        }
        if (Took > 0 && FSent == 0)
            FStart = std::min(FStart, TClock::now());
        FSent += static_cast<std::uint64_t>(Took);
        FCheck.SetSent(FSent);
        FPause.Took(TClock::now(), static_cast<std::uint64_t>(Took), FSent);
        return static_cast<std::uint64_t>(Took);
    }

    void Stream(TClock::time_point Now)
    {
        // Halfway through the stream, the reader pauses where asked; the stream outlasts the pause.
        if (FPause.Due() && (FPlan.Bytes > 0 ? FSent >= Target() / 2 : Now - FStart >= FPlan.Duration / 2))
            FPause.Begin(Now, FSent, *FWire.Out, *FWire.In, WrittenToIn());
        const bool TimeUp = FPlan.Bytes == 0 && Now - FStart >= FPlan.Duration && !FPause.Paused();
        if (FSent >= Target() || TimeUp) {
            StartSettle(Now, false);
            return;
        }
        bool Refused = false;
        // A driver that takes all it is given (an emulated UART sends at once) is given no more than a
        // round's worth at a time: the run looks at its reads, a pause's end and a stop between.
        const auto WriteUntil = TClock::now() + 20ms;
        while (TClock::now() < WriteUntil) {
            const std::uint64_t Left = Allowed(TClock::now());
            if (Left == 0)
                break;
            const std::uint64_t Took = Send(Left);
            if (Took > 0)
                FLastProgress = TClock::now();
            // A driver that took less than offered is full for now.
            if (Took < std::min<std::uint64_t>(Left, FOutBuffer.size())) {
                Refused = Took == 0;
                break;
            }
        }
        if (FLostDevice)
            return;
        // A line whose driver takes nothing, while nothing is owed to a rate (nor held back by a pause).
        if (Refused && !FPause.Paused() && Now - FLastProgress > StuckAfter
            && Now - FLastProgress > StuckAfter + WireTime(FWire.Out->OutputQueued())) {
            FResult.Stuck = true;
            StartSettle(Now, true);
            return;
        }
        // Held back by what is on its way while nothing comes back: the wire gives nothing back.
        if (Allowed(Now) == 0 && FSent < Target() && Now - std::max(FLastIn, FLastProgress) > QuietOwed)
            StartSettle(Now, false);
    }

    [[nodiscard]] TClock::duration WireTime(std::uint64_t Bytes) const
    {
        return FCharTime * static_cast<long>(Bytes);
    }

    void StartSettle(TClock::time_point Now, bool Ending)
    {
        FPhase = TPhase::Settle;
        FEnding = Ending;
        FSettleStart = Now;
        // A drain seen in an earlier settle (before the timed blocks) is not this one's.
        FDrainedAt.reset();
        // What is still owed comes at the line's pace at best (a pty does
        // not pace the sender, so a paced far end may owe seconds of it);
        // twice that, and a few seconds more, is the most it is waited for.
        const std::uint64_t Owed = FSent > FCheck.Counts().Received ? FSent - FCheck.Counts().Received : 0;
        FSettleBy = Now + 2 * WireTime(Owed + FWire.Out->OutputQueued() + 4096) + 5s;
    }

    void Settle(TClock::time_point Now)
    {
        if (FPause.Paused())
            return;
        const bool Drained = FWire.Out->OutputQueued() == 0;
        if (Drained && !FDrainedAt)
            FDrainedAt = Now;
        const auto Quiet = Now - std::max(FLastIn, FDrainedAt.value_or(FSettleStart));
        // Back, or judged lost: nothing more is owed.
        const bool Owed = FCheck.Reached() + FCheck.Waiting() < FSent;
        const bool AllBack = !Owed && Drained;
        const auto QuietEnough = Owed ? QuietOwed : QuietEnd;
        if (!(AllBack || (Drained && Quiet >= QuietEnough) || Now >= FSettleBy))
            return;
        if (FEnding || FPlan.RoundTrips <= 0 || FCheck.Counts().Received == 0 || FResult.Stuck) {
            Finish();
            return;
        }
        FPhase = TPhase::Trip;
        FTripsBegan = Now;
        FStreamSent = FSent;
        StartTrip();
    }

    void StartTrip()
    {
        FTripLeft = FPlan.Block;
        // The block is back when the pattern has come back through it (judged,
        // or waiting behind a fault the check still looks past): bytes of the
        // stream still on their way do not count for it, and those the settle
        // gave up on (a byte lost that the check has not placed yet) do not
        // hold it back.
        const std::uint64_t Back = FCheck.Reached() + FCheck.Waiting();
        FTripWant = FSent + FPlan.Block - (FSent > Back ? FSent - Back : 0);
        FTripStart = TClock::now();
        FTripBy = FTripStart + 2 * WireTime(FPlan.Block) + 1s;
    }

    void Trip(TClock::time_point Now)
    {
        if (FTripLeft > 0) {
            // Timed from its first byte written, not from when it was planned.
            if (FTripLeft == FPlan.Block)
                FTripStart = TClock::now();
            FTripLeft -= Send(FTripLeft);
            if (FLostDevice)
                return;
        }
        // Bytes that were waiting before the block went out (noise the check
        // has not placed yet) cannot be its return: something must come after.
        if (FTripLeft == 0 && FLastIn >= FTripStart && FCheck.Reached() + FCheck.Waiting() >= FTripWant) {
            FResult.RoundTripNs.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(FLastIn - FTripStart).count());
        } else if (Now >= FTripBy) {
            ++FResult.RoundTripsMissing;
        } else {
            return;
        }
        const auto Timed = static_cast<int>(FResult.RoundTripNs.size()) + FResult.RoundTripsMissing;
        if (Timed >= FPlan.RoundTrips || FResult.RoundTripsMissing >= MissingEnough
            || Now - FTripsBegan >= TripBudget) {
            StartSettle(Now, true);
            FSettleBy = std::min(FSettleBy, Now + 1s);
        } else {
            StartTrip();
        }
    }

    void Finish()
    {
        FPhase = TPhase::Done;
        // A stopped run judges what came back; what was still on its way
        // when it stopped is neither lost nor clean.
        std::uint64_t Judged = FSent;
        if (FResult.Interrupted)
            Judged = std::min(FSent, FCheck.Reached() + FCheck.Waiting());
        FResult.Unjudged = FSent - Judged;
        FCheck.Finish(Judged);
        FResult.Sent = FSent;
        FResult.StreamSent = FStreamSent.value_or(FSent);
        FResult.Counts = FCheck.Counts();
        FResult.First = FCheck.FirstFault();
        if (FStreamReceived > 0
            && (FResult.Progress.empty() || FResult.Progress.back().Received != FStreamReceived))
            FResult.Progress.push_back(
                {std::chrono::duration<double>(FStreamLastIn - FStart).count(), FStreamReceived});
        FResult.Faults = FCheck.Marks();
        FResult.FaultsNotPlaced = FCheck.MarksDropped();
        FResult.Flooded = FResult.Counts.Extra > FSent;
        if (FCheck.Counts().Received > 0 && !FResult.Flooded) {
            FResult.Seconds = std::chrono::duration<double>(FStreamLastIn - FStart).count();
            const double Span
                = std::chrono::duration<double>(FStreamLastIn - FFirstIn - FAwayInStream).count();
            if (Span > 0 && FStreamReceived > FFirstChunk)
                FResult.BytesPerSecond = static_cast<double>(FStreamReceived - FFirstChunk) / Span;
            // Another rate is told only from a stream the sender sent as fast as the line took it.
            const bool Free = FPlan.Rate <= 0 && FWire.Line.Flow != serial::TFlow::RtsCts
                           && FWire.Line.Flow != serial::TFlow::XonXoff && FAwayFor == TClock::duration{0}
                           && !FResult.Stuck;
            std::vector<TRatePoint> Points;
            Points.reserve(FResult.Progress.size());
            for (const auto& P : FResult.Progress)
                Points.push_back({P.Seconds, static_cast<double>(P.Received)});
            FResult.Rate = ReadRate(FResult.BytesPerSecond, Span, Points, FWire.Line, Free, FWire.LineKnown);
        }
        std::sort(FResult.RoundTripNs.begin(), FResult.RoundTripNs.end());
        if (serial::TLineCounters After;
            FCountersBefore && !FResult.Vanished && FWire.In && FWire.In->GetCounters(After))
            FResult.Counters = serial::CountersMoved(*FCountersBefore, After);
        FResult.Pause = FPause.Result(FWire.Out, FWire.In, WrittenToIn());
        if (FResult.Pause) {
            std::uint64_t Lost = 0;
            for (const TFaultMark& M : FResult.Faults)
                if (M.Kind == TStreamFault::TKind::Lost && M.Offset + M.Count > FResult.Pause->From)
                    Lost += M.Count;
            // Beyond the marks kept, a loss is not placed: taken as after the pause, to fail no hold on a
            // guess.
            if (FResult.FaultsNotPlaced > 0)
                Lost = std::max<std::uint64_t>(Lost, 1);
            FResult.Pause->LostSince = Lost;
            FResult.Flow = ReadFlow(*FResult.Pause, FWire.Line.Flow, Lost);
        }
    }

    TLoopWire FWire;
    const TLoopPlan& FPlan;
    bool FMayWait;
    bool FWatchOut = false;
    bool FInWrittenByOthers = false;
    TReaderPause FPause;
    std::vector<std::uint8_t> FFirstBytesIn;
    std::vector<std::uint8_t> FFirstBackOnOut;
    bool FLostDevice = false;
    // While away: when it went, and the phase it goes back to.
    TClock::time_point FAwayAt;
    TPhase FResumeTo = TPhase::Quiet;
    // Time spent away, in all and since the first byte came back.
    TClock::duration FAwayFor{0};
    TClock::duration FAwayInStream{0};
    TClock::time_point FQuietSince;
    std::vector<std::uint8_t> FBuffer = std::vector<std::uint8_t>(65536);
    std::vector<std::uint8_t> FOutBuffer = std::vector<std::uint8_t>(16384);
    TBytePattern FPattern;
    TStreamCheck FCheck;
    TClock::duration FCharTime;
    TPhase FPhase = TPhase::Quiet;
    TLoopResult FResult;
    std::optional<serial::TLineCounters> FCountersBefore;
    std::uint64_t FSent = 0;
    std::uint64_t FInFlightCap = 16384;
    TClock::time_point FStart;
    TClock::time_point FLastProgress;
    TClock::time_point FFirstIn;
    TClock::time_point FLastIn;
    TClock::time_point FStreamLastIn;
    std::uint64_t FFirstChunk = 0;
    std::uint64_t FStreamReceived = 0;
    double FProgressEvery = 0.05; // s between the points of FResult.Progress
    bool FEnding = false;
    TClock::time_point FSettleStart;
    TClock::time_point FSettleBy;
    std::optional<TClock::time_point> FDrainedAt;
    std::uint64_t FTripLeft = 0;
    std::uint64_t FTripWant = 0;
    TClock::time_point FTripStart;
    TClock::time_point FTripBy;
    TClock::time_point FTripsBegan;
    std::optional<std::uint64_t> FStreamSent;
    TClock::time_point FLastStale;
    TClock::duration FQuietFor{};
};

} // namespace

namespace {

// The wires that go away with wire First: every wire that shares a device
// with one of them, in order.
std::vector<std::size_t> GoingWith(const std::vector<TWire>& State, std::size_t First)
{
    std::vector<std::size_t> Going{First};
    std::vector<const serial::TSerialDevice*> Devices{State[First].OutDevice(), State[First].InDevice()};
    for (bool Grew = true; Grew;) {
        Grew = false;
        for (std::size_t W = 0; W < State.size(); ++W) {
            if (std::find(Going.begin(), Going.end(), W) != Going.end())
                continue;
            if (std::any_of(Devices.begin(), Devices.end(),
                            [&](const auto* D) { return State[W].Uses(D); })) {
                Going.push_back(W);
                Devices.push_back(State[W].OutDevice());
                Devices.push_back(State[W].InDevice());
                Grew = true;
            }
        }
    }
    std::sort(Going.begin(), Going.end());
    return Going;
}

bool Holds(const std::vector<std::uint8_t>& Bytes, const std::vector<std::uint8_t>& Mark)
{
    return std::search(Bytes.begin(), Bytes.end(), Mark.begin(), Mark.end()) != Bytes.end();
}

// A wire whose bytes did not come back as they should, found where they did
// come: on another wire's in port (that wire then carried them), or back on
// its own out port. A wire that got its own stream back is not looked for.
void FindCrossings(std::vector<TWire>& State, const std::vector<TLoopWire>& Wires)
{
    for (std::size_t V = 0; V < State.size(); ++V) {
        TLoopResult& R = State[V].Judged();
        const std::vector<std::uint8_t> Mark = State[V].Mark();
        if ((R.Counts.Clean() && R.Counts.Received > 0) || Holds(State[V].FirstIn(), Mark))
            continue;
        for (std::size_t W = 0; W < State.size(); ++W) {
            if (W == V || !Holds(State[W].FirstIn(), Mark))
                continue;
            R.ArrivedOn = W;
            R.BackOnOwnOut = Wires[W].In == Wires[V].Out;
            State[W].Judged().Carried = V;
            break;
        }
        if (!R.ArrivedOn && Holds(State[V].FirstBackOnOut(), Mark))
            R.BackOnOwnOut = true;
    }
}

// The wires whose devices failed sent away; those that wait asked whether
// they are back.
void Outages(std::vector<TWire>& State, TDeviceReturn& Return, TClock::time_point Now)
{
    for (std::size_t W = 0; W < State.size(); ++W) {
        if (!State[W].LostDevice())
            continue;
        const std::vector<std::size_t> Going = GoingWith(State, W);
        std::uint64_t Lost = 0;
        for (const std::size_t G : Going)
            Lost += State[G].GoAway(Now);
        Return.Away(Going, Lost);
    }
    for (std::size_t W = 0; W < State.size(); ++W) {
        if (!State[W].Away())
            continue;
        if (State[W].TimeUpAway(Now)) {
            Return.Ended(W);
            State[W].GiveUp();
            continue;
        }
        TLoopWire Devices;
        switch (Return.Look(W, Devices)) {
        case TDeviceReturn::TLook::Back: State[W].Resume(Devices, Now); break;
        case TDeviceReturn::TLook::GaveUp: State[W].GiveUp(); break;
        case TDeviceReturn::TLook::Waiting: break;
        }
    }
}

} // namespace

std::vector<TLoopResult> RunLoops(const std::vector<TLoopWire>& Wires, const TLoopPlan& Plan,
                                  const std::function<bool()>& Stop, TDeviceReturn* Return)
{
    std::vector<TWire> State;
    State.reserve(Wires.size());
    for (std::size_t W = 0; W < Wires.size(); ++W) {
        State.emplace_back(Wires[W], W, Plan, Return != nullptr);
        if (std::none_of(Wires.begin(), Wires.end(),
                         [&](const TLoopWire& O) { return O.In == Wires[W].Out; }))
            State.back().WatchOut();
        if (std::any_of(Wires.begin(), Wires.end(),
                        [&](const TLoopWire& O) { return &O != &Wires[W] && O.Out == Wires[W].In; }))
            State.back().InWrittenByOthers();
    }
    bool Stopped = false;
    bool Moved = false;
    auto NextAsk = TClock::now();
    std::vector<serial::TDeviceWait> Waits;
    for (;;) {
        const auto Now = TClock::now();
        Waits.clear();
        auto Wake = Now + 20ms;
        bool Left = false;
        for (const TWire& W : State) {
            if (W.Done())
                continue;
            Left = true;
            if (W.Away())
                continue;
            // A paused reader's input waits, and must not wake the poll.
            if (!W.ReaderPaused())
                Waits.push_back({W.InDevice(), serial::TDeviceWait::TFor::Input});
            if (W.WantsToWrite(Now))
                Waits.push_back({W.OutDevice(), serial::TDeviceWait::TFor::Output});
            Wake = std::min(Wake, W.NextLook(Now));
        }
        if (!Left)
            break;
        // While bytes move, the descriptors are not asked first: a read or write that
        // cannot go on says so itself, and a poll a round would double the calls.
        if (!Moved)
            serial::WaitForDevices(Waits, std::chrono::ceil<std::chrono::milliseconds>(Wake - Now));
        // Asked now and then, not every poll: the asking may be dear (an event loop's round).
        if (!Stopped && Stop && TClock::now() >= NextAsk && (NextAsk = TClock::now() + 20ms, Stop())) {
            Stopped = true;
            for (std::size_t W = 0; W < State.size(); ++W) {
                if (Return && State[W].Away())
                    Return->Ended(W);
                State[W].Interrupt();
            }
        }
        const auto After = TClock::now();
        Moved = false;
        for (TWire& W : State)
            Moved = W.Step(After) || Moved;
        if (Return)
            Outages(State, *Return, TClock::now());
    }
    FindCrossings(State, Wires);
    std::vector<TLoopResult> Results;
    Results.reserve(State.size());
    for (const TWire& W : State)
        Results.push_back(W.Result());
    return Results;
}

std::uint64_t WireSeed(std::uint64_t Seed, std::size_t Wire)
{
    // Above the 32 bits a seed is given in: no wire of one run has another run's first stream.
    return Seed ^ (static_cast<std::uint64_t>(Wire) << 32);
}

std::int64_t Percentile(const std::vector<std::int64_t>& Sorted, double Share)
{
    if (Sorted.empty())
        return 0;
    return Sorted[base::PercentileRank(Share, Sorted.size()) - 1];
}

} // namespace cable
