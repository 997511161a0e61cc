#pragma once
// What a loop's paused reader showed of flow control. With flow control
// set, it held only where nothing was lost, the sender was held back while
// the reader paused, and something shows flow control did it (CTS low or
// its changes counted under RTS/CTS; an XOFF sent or obeyed under XON/XOFF):
// a port that holds the sender back by itself (a pseudo-terminal, a network
// port) proves nothing, and a pause that filled nothing exercised nothing.
// Without flow control the pause shows what the line loses.

#include "ReaderPause.h"
#include "serial/LineSettings.h"

namespace cable {

enum class TFlowVerdict {
    Held,         // flow control held the sender back, nothing lost
    DidNotHold,   // bytes lost with flow control set
    NotExercised, // the driver and the device held all that was sent meanwhile
    NotProven,    // held back, but nothing shows flow control did it
    Unset,        // no flow control set: the pause shows what the line does
};

// Lost: the bytes lost from the pause's start on.
TFlowVerdict ReadFlow(const TPauseResult& Pause, serial::TFlow Flow, std::uint64_t Lost);

// Whether the verdict fails the wire.
bool FlowFailed(TFlowVerdict Verdict);

} // namespace cable
