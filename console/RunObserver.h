#pragma once
// TRunObserver: the console's account of a test run, for a front end other
// than the window (the command-line runner). The console calls it at the
// design's own steps, so that a front end hears what happened and never reads
// the log text or the button's caption back:
//  - Started: the run is on ("Connected, testing..." was logged);
//  - Refused: Connect failed; the failure lines and the advice line as shown,
//    and the port numbers (as parsed) that would not open;
//  - ProbeSent / PairSent: what a tick wrote to OutCom, with the count that went out;
//  - LineArrived: a line reached InComLine;
//  - Judged: a tick judged the previous probe (every echo tick, the first one
//    included, which finds nothing sent yet unless a line was left over);
//  - ErrorReported: an exception ended a handler; the report's text;
//  - Stopped: the run ended ("Disconnected." was logged).
// Judged may ask the run to stop there: the tick then sends no further probe,
// as if an error had ended it, so that "N probes" means N. The window passes
// no observer and behaves as designed.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TRunObserver {
public:
    enum class TVerdict { Clean, Mismatch, Timeout };
    struct TJudgement {
        TVerdict Verdict = TVerdict::Clean;
        std::string Received;        // the line judged (LatestReceived)
        std::string Sent;            // the probe it was judged against; empty before the first
        std::vector<QString> Report; // the report's lines as the log shows them; none when clean
    };
    enum class TNext { GoOn, Stop };

    TRunObserver() = default;
    TRunObserver(const TRunObserver&) = delete;
    TRunObserver& operator=(const TRunObserver&) = delete;
    virtual ~TRunObserver() = default;

    virtual void Started() {}
    virtual void Refused(const std::vector<QString>& /*Lines*/, const std::vector<std::int32_t>& /*Ports*/) {}
    virtual void ProbeSent(const std::string& /*Probe*/, std::uint32_t /*Written*/) {}
    virtual void PairSent(const std::string& /*Pair*/, std::uint32_t /*Written*/) {}
    virtual void LineArrived(const std::string& /*Line*/) {}
    virtual TNext Judged(const TJudgement& /*Judgement*/) { return TNext::GoOn; }
    virtual void ErrorReported(const std::string& /*Text*/) {}
    virtual void Stopped() {}
};
