#pragma once
// The modem control lines of a port and the driver's count of line errors:
// what a cable test drives and reads beside the bytes.

#include <cstdint>

namespace serial {

// Outputs: RTS, DTR, and Loop, the UART's own loopback (the 16550's MCR bit 4).
// Inputs: CTS, DSR, DCD, RI.
struct TModemLines {
    bool Rts = false;
    bool Dtr = false;
    bool Loop = false;
    bool Cts = false;
    bool Dsr = false;
    bool Dcd = false;
    bool Ri = false;

    bool operator==(const TModemLines&) const = default;
};

// What the driver counted since it was loaded: framing, parity and overrun
// errors, breaks received, and bytes lost to a full input buffer.
struct TLineCounters {
    std::uint64_t Frame = 0;
    std::uint64_t Parity = 0;
    std::uint64_t Overrun = 0;
    std::uint64_t Break = 0;
    std::uint64_t BufferOverrun = 0;

    bool operator==(const TLineCounters&) const = default;
};

// What shows flow control at work: where the driver counts them, the CTS
// changes it saw and the bytes it sent (its own XON and XOFF among them);
// and whether the sender waits now for CTS or after an XOFF, or the
// receiver has sent an XOFF, where the driver tells.
struct TFlowSigns {
    bool Counted = false;
    std::uint64_t CtsChanges = 0;
    std::uint64_t Transmitted = 0;
    bool CtsHold = false;
    bool XoffHold = false;
    bool XoffSent = false;
};

// How far each counter moved from Before to After (a counter that went
// backwards, as on a driver reloaded, moved by 0).
TLineCounters CountersMoved(const TLineCounters& Before, const TLineCounters& After);

} // namespace serial
