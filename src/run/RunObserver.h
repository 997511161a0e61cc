#pragma once
// TRunObserver: the run's account of itself, for the front ends (the window,
// the command-line companion, tests). The run calls it at the design's own
// steps, so that a front end hears what happened and never reads log text
// or a caption back:
//  - Logged: a line for the log, in order; the window shows it, the
//    companion prints it;
//  - LatestChanged: the text the latest-sent label shows now;
//  - Started: the run is on, its ports open and TestTime running;
//    "Connected, testing..." is logged next;
//  - Refused: Connect failed (its failure lines and the advice line were
//    logged); each port that would not open, and why;
//  - Opened: Connect opened its ports (heard before Started); each, with
//    what its open found on the way: stale locks taken over, other
//    processes that have the device open too;
//  - ProbeSent / PairSent: what a tick wrote to OutCom, with the count that went out;
//  - LineArrived: a line reached InComLine, and when its end arrived at the
//    port (before the pump delivered it);
//  - Judged: a tick judged the previous probe (every echo tick, the first one
//    included, which finds nothing sent yet unless a line was left over);
//  - ErrorReported: an exception ended one of the run's ticks; its message;
//  - Stopped: the run ended ("Disconnected." was logged).
// Judged may ask the run to stop there: the tick then sends no further probe,
// as if an error had ended it, so that "N probes" means N.

#include "portnames/PortChoice.h"
#include "serial/OpenResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One line of the log: bytes, of which the first StampBytes are text of the
// program's own (the stamp, UTF-8) and the rest whatever the line quotes.
struct TLogLine {
    std::string Text;
    std::size_t StampBytes = 0;

    bool operator==(const TLogLine&) const = default;
};

// A port of a Connect that would not open: which, why, and the run's other
// port (for "one device under two names").
struct TPortRefusal {
    enum class TSide { Out, In };
    TSide Side = TSide::Out;
    portnames::TPortChoice Port;
    serial::TOpenResult Why;
    portnames::TPortChoice Other;
};

// A port that a Connect opened, and what the open found (Why.TakenOver, Why.Openers).
struct TPortOpened {
    TPortRefusal::TSide Side = TPortRefusal::TSide::Out;
    portnames::TPortChoice Port;
    serial::TOpenResult Why;
};

class TRunObserver {
public:
    enum class TVerdict { Clean, Mismatch, Timeout };
    struct TJudgement {
        TVerdict Verdict = TVerdict::Clean;
        std::string Received;         // the line judged (LatestReceived)
        std::string Sent;             // the probe it was judged against; empty before the first
        std::vector<TLogLine> Report; // the report's lines; none when clean
        std::size_t Unended = 0;      // a timeout: bytes waiting on InCom with no line end
        std::string Waiting{};        // those bytes
        std::uint64_t Dropped = 0;    // bytes InCom had no room for, so far: the far end flooded
    };
    enum class TNext { GoOn, Stop };

    TRunObserver() = default;
    TRunObserver(const TRunObserver&) = delete;
    TRunObserver& operator=(const TRunObserver&) = delete;
    virtual ~TRunObserver() = default;

    virtual void Logged(const TLogLine& /*Line*/) {}
    virtual void LatestChanged(const std::string& /*Caption*/) {}
    virtual void Started() {}
    virtual void Refused(const std::vector<TPortRefusal>& /*Ports*/) {}
    virtual void Opened(const std::vector<TPortOpened>& /*Ports*/) {}
    virtual void ProbeSent(const std::string& /*Probe*/, std::uint32_t /*Written*/) {}
    virtual void PairSent(const std::string& /*Pair*/, std::uint32_t /*Written*/) {}
    virtual void LineArrived(const std::string& /*Line*/,
                             std::chrono::steady_clock::time_point /*EndArrived*/)
    {
    }
    virtual TNext Judged(const TJudgement& /*Judgement*/) { return TNext::GoOn; }
    virtual void ErrorReported(const std::string& /*Text*/) {}
    virtual void Stopped() {}
};
