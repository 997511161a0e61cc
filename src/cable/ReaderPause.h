#pragma once
// TReaderPause: the reader of a loop's wire paused mid-stream, long enough
// to fill what the driver and the device hold, while the sender goes on as
// fast as the driver takes bytes; and what that showed: whether the sender
// was held back (the driver took nothing for the pause's last half at
// least, and still refused what was offered at its end), after how many
// bytes, and the signs
// of flow control seen meanwhile (CTS low, an XOFF sent or obeyed, the
// driver's counts of CTS changes and of its own XON and XOFF).

#include "serial/ModemLines.h"
#include "serial/SerialDevice.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace cable {

struct TPauseResult {
    std::uint64_t From = 0;       // the stream's offset when the reader paused
    double Seconds = 0;           // how long the reader paused
    std::uint64_t SentDuring = 0; // bytes the driver took meanwhile
    bool HeldBack = false;
    std::uint64_t HeldAfter = 0; // bytes taken from the pause's start to the sender's hold
    std::uint64_t LostSince = 0; // bytes of the stream lost from the pause's start on
    bool CtsHoldSeen = false;
    bool XoffHoldSeen = false;
    bool XoffSentSeen = false;
    // From the pause on, where the driver counts them: CTS changes at the
    // out port, and the XON and XOFF the in port sent (bytes it sent beyond
    // those written to it).
    std::optional<std::uint64_t> CtsChanges;
    std::optional<std::uint64_t> FlowCharactersSent;
};

class TReaderPause {
public:
    using TClock = std::chrono::steady_clock;
    explicit TReaderPause(TClock::duration Length) : FLength(Length) {}

    // Whether a pause was asked for and has not begun.
    [[nodiscard]] bool Due() const { return FLength > TClock::duration{0} && !FBegun; }
    [[nodiscard]] bool Paused() const { return FBegun && !FEnded; }
    // Written: bytes written to the in port so far by the run (its own, on
    // a plug), or none where the run cannot tell.
    void Begin(TClock::time_point Now, std::uint64_t Sent, const serial::TSerialDevice& Out,
               const serial::TSerialDevice& In, std::optional<std::uint64_t> Written);
    // The driver took Took bytes of those offered (none: it refused them), Sent in all.
    void Took(TClock::time_point Now, std::uint64_t Took, std::uint64_t Sent);
    // A look at the signs, now and then while paused.
    void Look(TClock::time_point Now, const serial::TSerialDevice& Out, const serial::TSerialDevice& In);
    // Ends the pause once its time is up (true then, once). MoreToSend: the
    // sender still had bytes to send, so a stop was a hold, not its end.
    // Cut: ended now, whatever its time (a stop, an outage).
    bool End(TClock::time_point Now, std::uint64_t Sent, bool MoreToSend, bool Cut = false);
    // At the wire's end, its devices still open (or not), Written as at Begin.
    [[nodiscard]] std::optional<TPauseResult> Result(const serial::TSerialDevice* Out,
                                                     const serial::TSerialDevice* In,
                                                     std::optional<std::uint64_t> Written) const;

private:
    TClock::duration FLength;
    bool FBegun = false;
    bool FEnded = false;
    TClock::time_point FFrom;
    TClock::time_point FLastLook;
    std::uint64_t FSentAtBegin = 0;
    TClock::time_point FLastTake;
    std::optional<TClock::time_point> FLastRefusal;
    std::uint64_t FSentAtLastTake = 0;
    TPauseResult FResult;
    std::optional<serial::TFlowSigns> FOutAtBegin;
    std::optional<serial::TFlowSigns> FInAtBegin;
    std::optional<std::uint64_t> FWrittenAtBegin;
};

} // namespace cable
