#pragma once
// TStreamCheck: what came back of a pattern sent down a wire, byte by byte
// in order. A byte that differs is changed, a stretch of the pattern that
// never came is lost, bytes that are no part of it are extra. A fault is
// told from the next by the bytes after it: the pattern must go on matching
// for a few bytes (more for narrower data bits) before the check takes its
// reading of the fault, so it judges a little behind what has arrived
// until Finish. A byte that came before its place in the pattern had gone
// out (a far end that talks on its own, a flood) is extra, never changed.

#include "BytePattern.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cable {

struct TStreamCounts {
    std::uint64_t Received = 0;
    std::uint64_t Good = 0;
    std::uint64_t Lost = 0;
    std::uint64_t Changed = 0;
    std::uint64_t Extra = 0;

    [[nodiscard]] bool Clean() const { return Lost == 0 && Changed == 0 && Extra == 0; }
    bool operator==(const TStreamCounts&) const = default;
};

struct TStreamFault {
    enum class TKind { Lost, Changed, Extra };
    TKind Kind = TKind::Changed;
    // Where in the pattern sent, and in the bytes received, it began.
    std::uint64_t Offset = 0;
    std::uint64_t ReceivedOffset = 0;
    std::uint64_t Count = 0;
    // Up to 8 bytes either side of it: as sent, and as received.
    std::vector<std::uint8_t> Sent;
    std::vector<std::uint8_t> Received;
    // Where each of those begins, in its own stream.
    std::uint64_t SentFrom = 0;
    std::uint64_t ReceivedFrom = 0;
};

const char* FaultKindName(TStreamFault::TKind Kind);

// Where a fault lay in the stream, for a report that places each.
struct TFaultMark {
    TStreamFault::TKind Kind = TStreamFault::TKind::Changed;
    std::uint64_t Offset = 0;
    std::uint64_t Count = 0;
};

class TStreamCheck {
public:
    explicit TStreamCheck(const TBytePattern& Pattern);

    // How much of the pattern has gone out so far: none of it beyond can come back.
    void SetSent(std::uint64_t Sent) { FSent = Sent; }
    void Take(const std::uint8_t* Data, std::size_t Size);
    // Nothing more will come, and Sent bytes of the pattern went out: what
    // waits is judged, and what never came of them is lost.
    void Finish(std::uint64_t Sent);
    // The stream broke off (its device went away) with Sent bytes of the
    // pattern out: what came is judged, what never came is no fault of the
    // wire, and what comes next is the pattern from Sent on. The bytes that
    // never came, returned.
    std::uint64_t Resync(std::uint64_t Sent);

    [[nodiscard]] const TStreamCounts& Counts() const { return FCounts; }
    [[nodiscard]] const std::optional<TStreamFault>& FirstFault() const { return FFirst; }
    // The first MarksKept faults in order, and how many came after them.
    static constexpr std::size_t MarksKept = 1000;
    [[nodiscard]] const std::vector<TFaultMark>& Marks() const { return FMarks; }
    [[nodiscard]] std::uint64_t MarksDropped() const { return FMarksDropped; }
    // How far into the pattern the bytes judged so far reach.
    [[nodiscard]] std::uint64_t Reached() const { return FExpect; }
    // Bytes taken and not judged yet.
    [[nodiscard]] std::size_t Waiting() const { return FPending.size() - FAt; }

private:
    void Judge(bool Final);
    // Where the bytes waiting line up with the pattern beyond the usual
    // reach of a loss, no further than Out (what had gone out when they
    // came): the bytes lost, or 0 where they line up nowhere.
    std::uint64_t FarLoss(std::uint64_t Out);
    // Whether Count received bytes from pending index At are the pattern from Offset.
    [[nodiscard]] bool Matches(std::size_t At, std::uint64_t Offset, std::size_t Count);
    [[nodiscard]] std::uint8_t Expected(std::uint64_t Offset);
    // The pattern from From, Size bytes of it at least.
    const std::uint8_t* Window(std::uint64_t From, std::size_t Size);
    void Fault(TStreamFault::TKind Kind, std::uint64_t Count);
    void Keep(std::uint8_t Byte);
    void KeepRun(const std::uint8_t* Bytes, std::size_t Size);

    TBytePattern FPattern;
    // Bytes of the pattern that must match after a fault to confirm it.
    std::size_t FConfirm;
    TStreamCounts FCounts;
    std::optional<TStreamFault> FFirst;
    std::vector<TFaultMark> FMarks;
    std::uint64_t FMarksDropped = 0;
    std::uint64_t FExpect = 0;
    std::uint64_t FSent = UINT64_MAX;
    // Received bytes from FAt on are not judged yet.
    std::vector<std::uint8_t> FPending;
    std::size_t FAt = 0;
    // For each piece taken: where it ends in FPending, and how much of the
    // pattern had gone out when it came (none of it can lie beyond).
    std::deque<std::pair<std::size_t, std::uint64_t>> FSentAt;
    // The last few bytes judged, for the first fault's surroundings.
    std::vector<std::uint8_t> FRecent;
    // The pattern from FWindowFrom, generated ahead for the search.
    std::vector<std::uint8_t> FWindow;
    std::uint64_t FWindowFrom = 0;
    // Faults in a row that no reading explained.
    std::uint64_t FUnexplained = 0;
};

} // namespace cable
