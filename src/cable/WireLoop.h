#pragma once
// RunLoops: a seeded pattern down one or more bare wires at once (a
// loopback plug on one port, or a cable between two), every byte that comes
// back checked in order. Each wire sends its bytes (or for its time), at the
// line's own pace or at a given byte rate, waits for what is still on its
// way, then times short blocks there and back one at a time. No thread, no
// event loop: the wires are polled together. A device that goes away ends
// its wires, or, where the run may wait for it, holds them until it is back.

#include "FlowReading.h"
#include "LineRate.h"
#include "ReaderPause.h"
#include "StreamCheck.h"
#include "serial/LineSettings.h"
#include "serial/ModemLines.h"
#include "serial/SerialDevice.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace cable {

struct TLoopPlan {
    // The run's seed: each wire's stream comes from it (WireSeed).
    std::uint64_t Seed = 0;
    // Bytes to send; with Duration set instead, for that long.
    std::uint64_t Bytes = 0;
    std::chrono::milliseconds Duration{0};
    // Bytes a second; 0: as fast as the driver takes them.
    double Rate = 0;
    // How long each wire's reader pauses mid-stream (0: not at all), the
    // sender going on as fast as the driver takes bytes, to fill what the
    // driver and the device hold and so show flow control at work.
    std::chrono::milliseconds Pause{0};
    // Short blocks timed there and back after the stream.
    int RoundTrips = 50;
    std::size_t Block = 16;
};

// One wire: the port the pattern goes out of and the one it comes back on
// (the same device for a loopback plug), not owned, and the line format it
// holds, which shapes the pattern and paces the waits.
struct TLoopWire {
    serial::TSerialDevice* Out = nullptr;
    serial::TSerialDevice* In = nullptr;
    serial::TLineSettings Line;
    // False where the line is a server's own (raw TCP): no rate is held against it.
    bool LineKnown = true;
};

struct TLoopResult {
    std::uint64_t Sent = 0;
    // Of those, the stream's: the rest went in the timed blocks.
    std::uint64_t StreamSent = 0;
    TStreamCounts Counts;
    std::optional<TStreamFault> First;
    // Where each fault lay (the first TStreamCheck::MarksKept), and how many more there were.
    std::vector<TFaultMark> Faults;
    std::uint64_t FaultsNotPlaced = 0;
    // The bytes back so far, against seconds from the first byte out: a few
    // a second, fewer on a long run, so that the list stays short.
    struct TProgress {
        double Seconds = 0;
        std::uint64_t Received = 0;
    };
    std::vector<TProgress> Progress;
    // From the first byte out to the last byte of the stream back.
    double Seconds = 0;
    // How fast the stream came back: between its first and last byte received.
    double BytesPerSecond = 0;
    // What that shows of the line's rate.
    TRateReading Rate;
    // Where the reader paused: what it showed, and of flow control.
    std::optional<TPauseResult> Pause;
    TFlowVerdict Flow = TFlowVerdict::Unset;
    // Each block's round trip, shortest first, and the blocks that never came back whole.
    std::vector<std::int64_t> RoundTripNs;
    int RoundTripsMissing = 0;
    // The driver's error counters, as they moved during the run, where it keeps them.
    std::optional<serial::TLineCounters> Counters;
    // The device went away (unplugged, hung up) during the run, and was not back.
    bool Vanished = false;
    // Of those sent, the bytes on their way when a device went away and the
    // wire waited for it: lost to the outage, not judged.
    std::uint64_t LostToOutages = 0;
    // The driver took no byte for seconds (flow control holding the line back).
    bool Stuck = false;
    bool Interrupted = false;
    // Bytes still arriving from before the stream began, set aside unjudged.
    std::uint64_t SetAside = 0;
    // More came back than was sent: the far end talks on its own (floods),
    // and what came back shows nothing of the line's rate.
    bool Flooded = false;
    // The wiring is not as given: this wire's bytes were found on another
    // wire's in port (the wire's index; its own out port, where that wire
    // reads it), or back on its own out port where no wire reads it; and
    // the bytes on its in port were another wire's (that wire's index).
    std::optional<std::size_t> ArrivedOn;
    bool BackOnOwnOut = false;
    std::optional<std::size_t> Carried;
    // Of those sent, the bytes still on their way when the run was stopped: not judged.
    std::uint64_t Unjudged = 0;
};

// Where a run waits for devices that went away (--reconnect). A wire whose
// device fails goes away with every wire that shares a device with it; the
// wires wait, asked about every round, until their devices are open again,
// the wait is given up, or the run ends. What they judged stands; what was
// on its way is lost to the outage; what comes back after is judged from
// where the pattern went on, as strictly as before.
class TDeviceReturn {
public:
    TDeviceReturn() = default;
    TDeviceReturn(const TDeviceReturn&) = delete;
    TDeviceReturn& operator=(const TDeviceReturn&) = delete;
    virtual ~TDeviceReturn() = default;

    // The devices of Wires went away with Lost bytes on their way: none of
    // them is used again until Look gives it back.
    virtual void Away(const std::vector<std::size_t>& Wires, std::uint64_t Lost) = 0;
    enum class TLook { Waiting, Back, GaveUp };
    // Whether Wire's devices are back: Back sets them in Devices.
    virtual TLook Look(std::size_t Wire, TLoopWire& Devices) = 0;
    // The run ended (a stop, its time) while Wire still waited.
    virtual void Ended(std::size_t Wire) = 0;
};

// The seed of wire Wire's own stream: each wire of a run sends bytes of its
// own, so that bytes found on the wrong port tell whose they are. The first
// wire's is the run's.
std::uint64_t WireSeed(std::uint64_t Seed, std::size_t Wire);

// Runs until every wire is done, or Stop (asked between polls, every 20 ms
// at most) says to stop; then what is on its way is given a moment. Without
// Return, a device that goes away ends its wires.
std::vector<TLoopResult> RunLoops(const std::vector<TLoopWire>& Wires, const TLoopPlan& Plan,
                                  const std::function<bool()>& Stop, TDeviceReturn* Return = nullptr);

// The round trip below which Share of the times fall (0.5: the median);
// 0 for none.
std::int64_t Percentile(const std::vector<std::int64_t>& Sorted, double Share);

} // namespace cable
