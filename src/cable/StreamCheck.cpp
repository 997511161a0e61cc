#include "StreamCheck.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace cable {
namespace {

// How far a fault is looked for: the pattern may have lost up to MaxLost
// bytes (a driver's whole buffer), gained up to MaxExtra, or had up to
// MaxChanged in a row replaced, before the bytes line up again. Beyond
// that each byte counts as changed until they do.
constexpr std::uint64_t MaxLost = 65536;
constexpr std::size_t MaxExtra = 4096;
constexpr std::size_t MaxChanged = 16;
constexpr std::size_t Around = 8;
// A stretch that nothing explains may be a loss beyond MaxLost (a kernel
// drops whole buffers once the reader falls behind): now and then, ever
// more seldom, the pattern is searched as far as FarLost for where the
// bytes line up again.
constexpr std::uint64_t FarLost = std::uint64_t{64} << 20;
constexpr std::size_t FarChunk = std::size_t{1} << 20;

// Whether the Nth byte in a row that nothing explains is one at which to look far: the 64th, 256th, 1024th...
bool LookFar(std::uint64_t N)
{
    if (N < 64)
        return false;
    while (N % 4 == 0)
        N /= 4;
    return N == 1;
}

} // namespace

const char* FaultKindName(TStreamFault::TKind Kind)
{
    switch (Kind) {
    case TStreamFault::TKind::Lost: return "lost";
    case TStreamFault::TKind::Changed: return "changed";
    case TStreamFault::TKind::Extra: return "extra";
    }
    return "?";
}

TStreamCheck::TStreamCheck(const TBytePattern& Pattern)
    // About 64 bits of the pattern: a chance line-up is then out of reach.
    : FPattern(Pattern),
      FConfirm(static_cast<std::size_t>((64 + Pattern.DataBits() - 1) / Pattern.DataBits()))
{
}

const std::uint8_t* TStreamCheck::Window(std::uint64_t From, std::size_t Size)
{
    if (From < FWindowFrom || From + Size > FWindowFrom + FWindow.size()) {
        FWindowFrom = From;
        FWindow.resize(std::max<std::size_t>(Size, 2 * MaxLost + 2 * MaxChanged + 128));
        FPattern.Fill(FWindowFrom, FWindow.data(), FWindow.size());
    }
    return FWindow.data() + (From - FWindowFrom);
}

std::uint8_t TStreamCheck::Expected(std::uint64_t Offset) { return *Window(Offset, 1); }

bool TStreamCheck::Matches(std::size_t At, std::uint64_t Offset, std::size_t Count)
{
    if (At + Count > FPending.size())
        return false;
    for (std::size_t I = 0; I < Count; ++I)
        if (FPending[At + I] != Expected(Offset + I))
            return false;
    return true;
}

void TStreamCheck::KeepRun(const std::uint8_t* Bytes, std::size_t Size)
{
    const std::size_t Tail = std::min(Size, Around);
    FRecent.insert(FRecent.end(), Bytes + Size - Tail, Bytes + Size);
    if (FRecent.size() > 4 * Around)
        FRecent.erase(FRecent.begin(), FRecent.end() - static_cast<long>(Around));
}

void TStreamCheck::Keep(std::uint8_t Byte) { KeepRun(&Byte, 1); }

void TStreamCheck::Fault(TStreamFault::TKind Kind, std::uint64_t Count)
{
    if (FMarks.size() < MarksKept)
        FMarks.push_back({Kind, FExpect, Count});
    else
        ++FMarksDropped;
    if (!FFirst) {
        TStreamFault F;
        F.Kind = Kind;
        F.Offset = FExpect;
        F.ReceivedOffset = FCounts.Received - (FPending.size() - FAt);
        F.Count = Count;
        F.SentFrom = FExpect >= Around ? FExpect - Around : 0;
        for (std::uint64_t O = F.SentFrom; O < FExpect + Around; ++O)
            F.Sent.push_back(FPattern.At(O));
        const std::size_t Before = std::min(Around, FRecent.size());
        F.ReceivedFrom = F.ReceivedOffset - Before;
        F.Received.assign(FRecent.end() - static_cast<long>(Before), FRecent.end());
        const std::size_t After = std::min(Around, FPending.size() - FAt);
        F.Received.insert(F.Received.end(), FPending.begin() + static_cast<long>(FAt),
                          FPending.begin() + static_cast<long>(FAt + After));
        FFirst = std::move(F);
    }
    switch (Kind) {
    case TStreamFault::TKind::Lost: FCounts.Lost += Count; break;
    case TStreamFault::TKind::Changed: FCounts.Changed += Count; break;
    case TStreamFault::TKind::Extra: FCounts.Extra += Count; break;
    }
}

void TStreamCheck::Take(const std::uint8_t* Data, std::size_t Size)
{
    FCounts.Received += Size;
    FPending.insert(FPending.end(), Data, Data + Size);
    if (FSentAt.empty() || FSentAt.back().second != FSent)
        FSentAt.emplace_back(FPending.size(), FSent);
    else
        FSentAt.back().first = FPending.size();
    Judge(false);
}

void TStreamCheck::Finish(std::uint64_t Sent)
{
    FSent = Sent;
    Judge(true);
    if (Sent > FExpect) {
        Fault(TStreamFault::TKind::Lost, Sent - FExpect);
        FExpect = Sent;
    }
}

std::uint64_t TStreamCheck::Resync(std::uint64_t Sent)
{
    FSent = Sent;
    Judge(true);
    const std::uint64_t Missed = Sent > FExpect ? Sent - FExpect : 0;
    FExpect += Missed;
    FUnexplained = 0;
    return Missed;
}

std::uint64_t TStreamCheck::FarLoss(std::uint64_t Out)
{
    const std::size_t Key = 2 * FConfirm;
    if (FPending.size() - FAt < Key)
        return 0;
    const auto* KeyFrom = FPending.data() + FAt;
    const std::boyer_moore_horspool_searcher Find(KeyFrom, KeyFrom + Key);
    // The pattern comes back no further than it went out.
    const std::uint64_t Until = std::min(Out, FExpect + FarLost);
    std::vector<std::uint8_t> Chunk(FarChunk + Key);
    for (std::uint64_t From = FExpect + MaxLost; From < Until; From += FarChunk) {
        const auto Size = static_cast<std::size_t>(std::min<std::uint64_t>(FarChunk + Key, Until - From));
        FPattern.Fill(From, Chunk.data(), Size);
        const auto At = std::search(Chunk.begin(), Chunk.begin() + static_cast<long>(Size), Find);
        if (At != Chunk.begin() + static_cast<long>(Size))
            return From + static_cast<std::uint64_t>(At - Chunk.begin()) - FExpect;
    }
    return 0;
}

void TStreamCheck::Judge(bool Final)
{
    using K = TStreamFault::TKind;
    while (FAt < FPending.size()) {
        // The piece the byte at FAt came in, and how much of the pattern had gone out by then.
        while (!FSentAt.empty() && FSentAt.front().first <= FAt)
            FSentAt.pop_front();
        const std::uint64_t Out = FSentAt.empty() ? FSent : FSentAt.front().second;
        // Bytes that came before any more of the pattern had gone out: none of it.
        if (FExpect >= Out) {
            const std::size_t End = FSentAt.empty() ? FPending.size() : FSentAt.front().first;
            Fault(K::Extra, End - FAt);
            KeepRun(FPending.data() + FAt, End - FAt);
            FAt = End;
            continue;
        }
        // In step, the common case: as far as the bytes match the window.
        {
            const std::size_t Span = static_cast<std::size_t>(
                std::min<std::uint64_t>({FPending.size() - FAt, 4096, Out - FExpect}));
            const std::uint8_t* Want = Window(FExpect, Span);
            const auto* From = FPending.data() + FAt;
            const auto Same = static_cast<std::size_t>(std::mismatch(From, From + Span, Want).first - From);
            if (Same > 0) {
                KeepRun(From, Same);
                FAt += Same;
                FExpect += Same;
                FCounts.Good += Same;
                continue;
            }
        }
        const std::size_t Left = FPending.size() - FAt;
        // Enough behind the fault to read a change or a slip, unless nothing more will come.
        if (!Final && Left < MaxChanged + FConfirm)
            break;
        // A change may be confirmed by what little is left at the very end;
        // a slip (bytes lost or added) needs the full confirmation, or the
        // few bytes at the tail would line up with the pattern somewhere.
        const std::size_t Confirm = std::min(FConfirm, Left);
        const bool SlipSeen = Left >= FConfirm;
        // The smallest reading wins: a few bytes changed, a stretch lost, or bytes added.
        std::uint64_t Changed = 0;
        for (std::size_t C = 1; C <= MaxChanged && C < Left; ++C)
            if (Matches(FAt + C, FExpect + C, std::min(Confirm, Left - C))) {
                Changed = C;
                break;
            }
        // In a long stretch that nothing explains (noise, a wrong rate) a full
        // search every byte would cost more than the line delivers: every
        // sixteenth byte is enough to find where the pattern comes back.
        const bool Search
            = SlipSeen && (FUnexplained < 32 || FUnexplained % (FUnexplained < 4096 ? 16 : 256) == 0);
        std::uint64_t Lost = 0;
        if (Search) {
            // The pattern comes back no further than it went out.
            const std::uint64_t Sent = Out > FExpect + Confirm ? Out - FExpect - Confirm : 0;
            const std::uint64_t Reach = std::min(Changed == 0 ? MaxLost : Changed - 1, Sent);
            const std::uint8_t* Base = Window(FExpect, static_cast<std::size_t>(Reach) + 1 + Confirm);
            const std::uint8_t* End = Base + Reach + 1;
            for (const std::uint8_t* P = Base + 1; P < End; ++P) {
                P = static_cast<const std::uint8_t*>(
                    std::memchr(P, FPending[FAt], static_cast<std::size_t>(End - P)));
                if (P == nullptr)
                    break;
                if (Matches(FAt, FExpect + static_cast<std::uint64_t>(P - Base), Confirm)) {
                    Lost = static_cast<std::uint64_t>(P - Base);
                    break;
                }
            }
        }
        const std::uint64_t Best = std::min(Changed == 0 ? MaxLost : Changed, Lost == 0 ? MaxLost : Lost);
        std::uint64_t Extra = 0;
        if (Search) {
            const std::uint8_t First = Expected(FExpect);
            const std::size_t Reach
                = std::min<std::size_t>({MaxExtra, Left - 1, static_cast<std::size_t>(Best - 1)});
            const std::uint8_t* Base = FPending.data() + FAt;
            for (const std::uint8_t* P = Base + 1; P <= Base + Reach; ++P) {
                P = static_cast<const std::uint8_t*>(
                    std::memchr(P, First, static_cast<std::size_t>(Base + Reach + 1 - P)));
                if (P == nullptr)
                    break;
                const auto E = static_cast<std::size_t>(P - Base);
                if (Matches(FAt + E, FExpect, FConfirm)) {
                    Extra = E;
                    break;
                }
            }
        }
        // Bytes added win only if fewer than the reading found: once the bytes
        // after the fault cover that many, more of them would change nothing,
        // so a fault the next bytes place is judged now, not a buffer later.
        if (!Final && Extra == 0 && Left < std::min<std::uint64_t>(MaxExtra, Best - 1) + FConfirm)
            break;
        if (Changed == 0 && Lost == 0 && Extra == 0 && LookFar(FUnexplained + 1))
            Lost = FarLoss(Out);
        FUnexplained = Changed == 0 && Lost == 0 && Extra == 0 ? FUnexplained + 1 : 0;
        if (Extra != 0) {
            Fault(K::Extra, Extra);
            for (std::size_t I = 0; I < Extra; ++I)
                Keep(FPending[FAt + I]);
            FAt += Extra;
        } else if (Lost != 0 && (Changed == 0 || Lost < Changed)) {
            Fault(K::Lost, Lost);
            FExpect += Lost;
        } else {
            // A change the bytes after confirm, or one that nothing explains.
            const std::uint64_t N = Changed != 0 ? Changed : 1;
            Fault(K::Changed, N);
            for (std::uint64_t I = 0; I < N; ++I)
                Keep(FPending[FAt + I]);
            FAt += N;
            FExpect += N;
        }
    }
    // Judged bytes go, now and then, so the buffer holds only what waits.
    if (FAt > 65536 || FAt == FPending.size()) {
        FPending.erase(FPending.begin(), FPending.begin() + static_cast<long>(FAt));
        while (!FSentAt.empty() && FSentAt.front().first <= FAt)
            FSentAt.pop_front();
        for (auto& Piece : FSentAt)
            Piece.first -= FAt;
        FAt = 0;
    }
}

} // namespace cable
