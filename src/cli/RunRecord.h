#pragma once
// TRunRecord: what a headless run of either test did, as the run told it
// (TRunObserver): counters, fixed-size latency histograms, and per-probe rows
// only where a report asks for them, so that a run of any length keeps its
// memory flat. It makes the summary, the JUnit report and the timings file;
// the tests themselves run in the companion as in the window.

#include "Histogram.h"
#include "JUnitReport.h"
#include "Outage.h"
#include "run/RunObserver.h"
#include "run/TestKind.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TRunRecord : public TRunObserver {
public:
    using TClock = std::chrono::steady_clock;

    // Limit: probes judged or pairs written before the run ends; 0 for none.
    // KeepCases: keep one row a probe or pair, for the JUnit report and the timings.
    TRunRecord(TTest Test, std::size_t Limit, bool KeepCases);

    // What ends the run: the limit reached, or an error reported.
    void SetOnEnd(std::function<void()> End) { FOnEnd = std::move(End); }
    // Where the run's log lines go, in order.
    void SetOnLogged(std::function<void(const TLogLine&)> Sink) { FOnLogged = std::move(Sink); }

    void Logged(const TLogLine& Line) override;
    void Started() override;
    void Refused(const std::vector<TPortRefusal>& Ports) override;
    void Opened(const std::vector<TPortOpened>& Ports) override { FOpened = Ports; }
    void ProbeSent(const std::string& Probe, std::uint32_t Written) override;
    void PairSent(const std::string& Pair, std::uint32_t Written) override;
    void LineArrived(const std::string& Line, std::chrono::steady_clock::time_point EndArrived) override;
    TNext Judged(const TJudgement& Judgement) override;
    void ErrorReported(const std::string& Text) override;
    void Stopped() override;

    // An outage (--reconnect): what was in flight (the probe out, a pair the
    // port did not take) is lost to it, not judged, and no period or gap runs
    // across it. Ports: the names gone.
    void OutageBegan(std::vector<std::string> Ports);
    void OutageEnded(bool Recovered);
    [[nodiscard]] const std::vector<TOutage>& Outages() const { return FOutages; }
    [[nodiscard]] bool InOutage() const { return FInOutage; }
    // The run ends here: a port did not come back (Why says which).
    void GiveUp(std::string Why)
    {
        FGaveUp = std::move(Why);
        End();
    }
    [[nodiscard]] const std::string& GaveUpWhy() const { return FGaveUp; }

    // A signal cut the run short: how, in words ("interrupted by SIGTERM after 18 of 100 probes").
    void SetInterrupted(std::string Text) { FInterrupted = std::move(Text); }
    [[nodiscard]] const std::string& Interruption() const { return FInterrupted; }

    [[nodiscard]] bool WasStarted() const { return FStartedRun; }
    // The ports that would not open, and why.
    [[nodiscard]] const std::vector<TPortRefusal>& Refusals() const { return FRefusals; }
    // The ports that opened, with what their opens found.
    [[nodiscard]] const std::vector<TPortOpened>& OpenedPorts() const { return FOpened; }
    // The error report's text, worded as the report words it, or empty.
    [[nodiscard]] const std::string& Error() const { return FError; }

    // Echo: probes judged; pairs: pairs written.
    [[nodiscard]] std::size_t Done() const { return FDone; }
    // Replies that differ from their probe, and (apart) replies that are the probe before it: late.
    [[nodiscard]] std::size_t Mismatches() const { return FMismatches; }
    [[nodiscard]] std::size_t Late() const { return FLate; }
    // The bytes waiting with no line end at the last timeout that had any (a bare wire's echo).
    [[nodiscard]] std::size_t Unended() const { return FUnended; }
    // Bytes the in port had no room for: the far end sent more than it holds undelivered.
    [[nodiscard]] std::uint64_t Dropped() const { return FDropped; }
    // What ends a reply, for the words on unended bytes: "CR" unless set.
    void SetLineEndName(std::string Name) { FLineEndName = std::move(Name); }
    [[nodiscard]] std::size_t Timeouts() const { return FTimeouts; }
    [[nodiscard]] std::size_t Sent() const { return FSent; }
    // Echo: probes sent that neither were judged nor went with an outage: the one in flight as the run ended.
    [[nodiscard]] std::size_t InFlightAtEnd() const;
    [[nodiscard]] std::size_t Clean() const { return FClean; }
    [[nodiscard]] std::size_t ShortWrites() const { return FShortWrites; }
    // The round trip as delivered: from the probe written to its reply line
    // reaching the run, the pump's rhythm included (the figure the verdicts
    // follow); and on the wire: to the reply's end arriving at the port.
    [[nodiscard]] const THistogram& RoundTrip() const { return FRoundTrip; }
    [[nodiscard]] const THistogram& WireRoundTrip() const { return FWireRoundTrip; }
    [[nodiscard]] const THistogram& Gap() const { return FGap; }
    // Pairs: the periods between pairs, in ms.
    [[nodiscard]] std::size_t Periods() const { return FPeriods; }
    [[nodiscard]] double PeriodMean() const
    {
        return FPeriods == 0 ? 0 : FPeriodSum / static_cast<double>(FPeriods);
    }
    [[nodiscard]] double PeriodMin() const { return FPeriodMin; }
    [[nodiscard]] double PeriodMax() const { return FPeriodMax; }
    // Seconds from the record's start to the run's stop, or to now while it runs:
    // every report of a run that has stopped gives the same figure.
    [[nodiscard]] double Seconds() const { return Since(FStoppedAt.value_or(TClock::now())); }
    [[nodiscard]] TTest Test() const { return FTest; }
    // What failed, counted: "3 late, 1 timeout", "2 mismatches, 1 written short"; empty when nothing did.
    [[nodiscard]] std::string FailureText() const;
    // A mismatch or timeout was judged, or a write fell short.
    [[nodiscard]] bool Failed() const;

    [[nodiscard]] std::string Summary() const;
    // The outages, a few lines; empty without any.
    [[nodiscard]] std::string OutagesText() const;
    // The run as one JUnit suite (JUnitReport writes the file, one suite a
    // run): the suite's host, start and properties (name, value) included.
    [[nodiscard]] TJUnitSuite
    JUnitSuite(const std::string& SuiteName,
               const std::vector<std::pair<std::string, std::string>>& Properties) const;
    // One CSV row a probe: number, sent and reply times (s from the start),
    // round trip (ms), verdict, the probe's text and the line judged against
    // it (both quoted, as received: any bytes).
    [[nodiscard]] std::string Timings() const;

    // A kept probe's or pair's verdict: a late reply is the probe before
    // this one; a pair is clean once written (short or not: Written says).
    enum class TCaseVerdict { Unjudged, Clean, Mismatch, Late, Timeout, Outage };
    // Its word in the timings file and on the page: "unjudged", "clean", ...
    [[nodiscard]] static const char* VerdictName(TCaseVerdict Verdict);

    // One row a probe or pair, kept where a report asked for them.
    struct TCase {
        std::string Sent;
        std::uint32_t Written = 0;
        double SentAt = 0;    // s since the start
        double ReplyAt = -1;  // s since the start; -1 without a reply
        double JudgedAt = -1; // s since the start; -1 until judged
        double GapMs = -1;    // its reply to the next probe; -1 without one
        TCaseVerdict Verdict = TCaseVerdict::Unjudged;
        std::size_t Unended = 0; // a timeout: bytes that came with no line end
        std::string Report;      // the report's lines
        std::string Reply;       // the line judged against it
        double RoundTripMs = -1; // to its reply (a late one: from the probe it answers); -1 without
        double WireMs = -1;      // the same, to the reply's end arriving at the port
    };
    [[nodiscard]] const std::vector<TCase>& Cases() const { return FCases; }

private:
    [[nodiscard]] double Since(TClock::time_point At) const;
    // "N bytes arrived, none ended by CR (...)": Bytes, or the run's last such count.
    [[nodiscard]] std::string UnendedText(std::size_t Bytes = 0) const;
    [[nodiscard]] std::string FloodText() const;
    void End();

    TTest FTest;
    std::size_t FLimit;
    bool FKeepCases;
    std::function<void()> FOnEnd;
    std::function<void(const TLogLine&)> FOnLogged;
    TClock::time_point FStarted = TClock::now();
    std::optional<TClock::time_point> FStoppedAt;
    std::chrono::system_clock::time_point FStartedAt = std::chrono::system_clock::now();
    bool FStartedRun = false;
    std::vector<TPortRefusal> FRefusals;
    std::vector<TPortOpened> FOpened;
    std::string FError;
    std::string FInterrupted;

    std::size_t FSent = 0;
    std::size_t FDone = 0;
    std::size_t FClean = 0;
    std::size_t FMismatches = 0;
    std::size_t FLate = 0;
    std::size_t FTimeouts = 0;
    std::size_t FUnended = 0;
    std::uint64_t FDropped = 0;
    // What the bytes tell of the device's own line end, where it is not the one
    // asked for: a CR or an LF among bytes left unended, replies led by an LF.
    std::string FOtherEnd;
    bool FHighBitCr = false;
    std::size_t FLedByLf = 0;
    std::string FLineEndName = "CR";
    std::string FProbeBefore; // the probe before the one out now
    std::string FProbeNow;
    // Probes or pairs of which the port did not take every byte: a failed run
    // must say why.
    std::size_t FShortWrites = 0;
    // The probe out now: whether it fell short of its bytes, when it went,
    // and whether its first reply line came.
    bool FProbeShort = false;
    TClock::time_point FProbeAt;
    TClock::time_point FProbeBeforeAt; // when the probe before went out
    bool FReplied = false;
    double FReplyMs = 0; // the round trip of the probe out now, once its reply came
    double FWireMs = 0;  // the same, to its end's arrival at the port
    TClock::time_point FLastLine;
    bool FLineSinceSend = false;
    THistogram FRoundTrip;
    THistogram FWireRoundTrip;
    THistogram FGap;
    // Pairs: the period between pairs.
    TClock::time_point FLastPair;
    double FPeriodSum = 0, FPeriodMin = 0, FPeriodMax = 0;
    std::size_t FPeriods = 0;

    std::vector<TOutage> FOutages;
    std::string FGaveUp;
    bool FInOutage = false;
    // The tick after an outage judges nothing: no probe was out.
    bool FSkipJudgement = false;
    // Pairs: no period runs across an outage.
    bool FPeriodBroken = false;
    bool FLastPairShort = false;

    // Reports judged before the first probe (a line left from an earlier run).
    std::string FBeforeFirst;
    std::vector<TCase> FCases;
};
