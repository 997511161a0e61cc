#include "RunRecord.h"

#include "JUnitReport.h"
#include "Numbers.h"

#include "base/ErrorReport.h"

#include "base/ByteText.h"
#include "port/Com.h"

#include <algorithm>
#include <cstdio>

namespace {

// A CSV field, quoted, its quotes doubled; the bytes otherwise as they are.
std::string CsvText(const std::string& Bytes)
{
    std::string Out = "\"";
    for (const char C : Bytes) {
        Out += C;
        if (C == '"')
            Out += '"';
    }
    return Out + "\"";
}

// The report's lines as the log shows them, one a line.
std::string Lines(const std::vector<TLogLine>& Report)
{
    std::string Text;
    for (const TLogLine& Line : Report) {
        Text += base::ShownLine(Line.Text, Line.StampBytes);
        Text += '\n';
    }
    return Text;
}

TRunRecord::TCaseVerdict CaseVerdict(TRunObserver::TVerdict V)
{
    switch (V) {
    case TRunObserver::TVerdict::Mismatch: return TRunRecord::TCaseVerdict::Mismatch;
    case TRunObserver::TVerdict::Timeout: return TRunRecord::TCaseVerdict::Timeout;
    case TRunObserver::TVerdict::Clean: break;
    }
    return TRunRecord::TCaseVerdict::Clean;
}

// None is said as what it means: for the gap, that no probe followed a reply.
std::string Percentiles(const char* Name, const THistogram& H, bool P99, const char* None = "no replies")
{
    if (H.Count() == 0)
        return std::string(Name) + ": " + None + "\n";
    return std::string(Name) + ": p50 " + Fixed(H.Percentile(0.5), 1) + " ms, p90 "
         + Fixed(H.Percentile(0.9), 1) + " ms, "
         + (P99 ? "p99 " + Fixed(H.Percentile(0.99), 1) + " ms, " : "") + "max " + Fixed(H.Max(), 1)
         + " ms over " + std::to_string(H.Count()) + (H.Count() == 1 ? " reply\n" : " replies\n");
}

} // namespace

TRunRecord::TRunRecord(TTest Test, std::size_t Limit, bool KeepCases)
    : FTest(Test), FLimit(Limit), FKeepCases(KeepCases)
{
}

double TRunRecord::Since(TClock::time_point At) const
{
    return std::chrono::duration<double>(At - FStarted).count();
}

void TRunRecord::End()
{
    if (FOnEnd)
        FOnEnd();
}

void TRunRecord::Started() { FStartedRun = true; }

void TRunRecord::Refused(const std::vector<TPortRefusal>& Ports)
{
    FRefusals = Ports;
    FStoppedAt = TClock::now();
}

void TRunRecord::ProbeSent(const std::string& Probe, std::uint32_t Written)
{
    const auto Now = TClock::now();
    if (FLineSinceSend && FSent > 0) {
        const double Gap = std::chrono::duration<double, std::milli>(Now - FLastLine).count();
        FGap.Add(Gap);
        if (FKeepCases)
            FCases.back().GapMs = Gap;
    }
    FLineSinceSend = false;
    FProbeBefore = std::move(FProbeNow);
    FProbeNow = Probe;
    ++FSent;
    FProbeShort = Written < Probe.size();
    FProbeBeforeAt = FProbeAt;
    FProbeAt = Now;
    FReplied = false;
    if (FKeepCases)
        FCases.push_back({Probe, Written, Since(Now), -1, -1, -1, TCaseVerdict::Unjudged, 0, {}, {}, -1, -1});
}

void TRunRecord::LineArrived(const std::string& /*Line*/, TClock::time_point EndArrived)
{
    const auto Now = TClock::now();
    FLineSinceSend = true;
    FLastLine = Now;
    // The probe's round trip ends at the first line after it; it counts once
    // the probe is judged, so that the replies timed are the replies judged.
    if (FTest != TTest::Echo || FSent == 0 || FReplied)
        return;
    FReplied = true;
    FReplyMs = std::chrono::duration<double, std::milli>(Now - FProbeAt).count();
    // An end that came before the probe went out (a leftover) times as nothing; the
    // pump's clock and the port's are one, so the wire's is never the longer.
    FWireMs
        = std::clamp(std::chrono::duration<double, std::milli>(EndArrived - FProbeAt).count(), 0.0, FReplyMs);
    if (FKeepCases)
        FCases.back().ReplyAt = Since(Now);
}

void TRunRecord::OutageBegan(std::vector<std::string> Ports)
{
    TOutage O;
    O.StartedAt = Since(TClock::now());
    O.Ports = std::move(Ports);
    if (FTest == TTest::Echo && FSent > FDone) {
        // The probe out now never gets its judgement.
        O.Lost = 1;
        FSkipJudgement = true;
        if (FKeepCases)
            FCases.back().Verdict = TCaseVerdict::Outage;
    } else if (FTest == TTest::Pairs && FLastPairShort) {
        // The pair the port did not take went with the port, not past it.
        O.Lost = 1;
        --FShortWrites;
        --FDone;
        FLastPairShort = false;
        if (FKeepCases)
            FCases.back().Verdict = TCaseVerdict::Outage;
    }
    FLineSinceSend = false;
    FPeriodBroken = true;
    FInOutage = true;
    FOutages.push_back(std::move(O));
}

void TRunRecord::OutageEnded(bool Recovered)
{
    if (!FInOutage)
        return;
    FInOutage = false;
    TOutage& O = FOutages.back();
    O.Seconds = Since(TClock::now()) - O.StartedAt;
    O.Recovered = Recovered;
}

TRunObserver::TNext TRunRecord::Judged(const TJudgement& J)
{
    if (FSkipJudgement) {
        FSkipJudgement = false;
        return TNext::GoOn;
    }
    // A reply that is the probe before this one came after its own timeout: late, not changed.
    const bool Late = J.Verdict == TVerdict::Mismatch && FSent > 1 && J.Received == FProbeBefore;
    if (J.Verdict == TVerdict::Mismatch)
        ++(Late ? FLate : FMismatches);
    FDropped = std::max(FDropped, J.Dropped);
    if (J.Verdict == TVerdict::Timeout) {
        ++FTimeouts;
        if (J.Unended > 0)
            FUnended = J.Unended;
        if (FLineEndName != "CR" && J.Waiting.find('\r') != std::string::npos)
            FOtherEnd = "CR";
        else if (FLineEndName == "CR" && J.Waiting.find('\n') != std::string::npos)
            FOtherEnd = "LF";
        // A CR with bit 7 set: a parity bit passed up as data (7E1 on one side, 8N1 on the other).
        if (std::any_of(J.Waiting.begin(), J.Waiting.end(),
                        [](char C) { return static_cast<unsigned char>(C) == (0x80U | '\r'); }))
            FHighBitCr = true;
    }
    // With CR asked, a CR LF device's LF is left to lead its next reply.
    if (J.Verdict == TVerdict::Mismatch && !Late && FLineEndName == "CR" && !J.Received.empty()
        && J.Received.front() == '\n')
        ++FLedByLf;
    if (FSent == 0) {
        // Nothing was sent yet: only a line left from an earlier run is judged here.
        FBeforeFirst += Lines(J.Report);
        return TNext::GoOn;
    }
    ++FDone;
    if (J.Verdict == TVerdict::Clean)
        ++FClean;
    // A late reply answers the probe before: its round trip runs from that one.
    const double Earlier = FReplied && Late
                             ? std::chrono::duration<double, std::milli>(FProbeAt - FProbeBeforeAt).count()
                             : 0.0;
    const double ReplyMs = FReplyMs + Earlier;
    const double WireMs = FWireMs + Earlier;
    if (FReplied) {
        FRoundTrip.Add(ReplyMs);
        FWireRoundTrip.Add(WireMs);
    }
    if (FProbeShort)
        ++FShortWrites;
    if (FKeepCases) {
        FCases.back().Verdict = Late ? TCaseVerdict::Late : CaseVerdict(J.Verdict);
        if (FReplied) {
            FCases.back().RoundTripMs = ReplyMs;
            FCases.back().WireMs = WireMs;
        }
        FCases.back().Unended = J.Unended;
        FCases.back().JudgedAt = Since(TClock::now());
        FCases.back().Report = Lines(J.Report);
        FCases.back().Reply = J.Received;
    }
    if (FLimit > 0 && FDone >= FLimit) {
        End();
        return TNext::Stop;
    }
    return TNext::GoOn;
}

void TRunRecord::PairSent(const std::string& Pair, std::uint32_t Written)
{
    const auto Now = TClock::now();
    if (FSent > 0 && !FPeriodBroken) {
        const double Period = std::chrono::duration<double, std::milli>(Now - FLastPair).count();
        FPeriodSum += Period;
        FPeriodMin = FPeriods == 0 ? Period : std::min(FPeriodMin, Period);
        FPeriodMax = std::max(FPeriodMax, Period);
        ++FPeriods;
    }
    FLastPair = Now;
    FPeriodBroken = false;
    ++FSent;
    ++FDone;
    FLastPairShort = Written < Pair.size();
    if (FLastPairShort)
        ++FShortWrites;
    if (FKeepCases)
        FCases.push_back(
            {Pair, Written, Since(Now), -1, Since(Now), -1, TCaseVerdict::Clean, 0, {}, {}, -1, -1});
    if (FLimit > 0 && FDone >= FLimit)
        End();
}

void TRunRecord::Logged(const TLogLine& Line)
{
    if (FOnLogged)
        FOnLogged(Line);
}

void TRunRecord::ErrorReported(const std::string& Text)
{
    if (FError.empty())
        FError = base::ReportText(Text);
    End();
}

void TRunRecord::Stopped() { FStoppedAt = TClock::now(); }

std::string TRunRecord::UnendedText(std::size_t Bytes) const
{
    const std::string Text
        = std::to_string(Bytes == 0 ? FUnended : Bytes) + " bytes arrived, none ended by " + FLineEndName;
    if (FHighBitCr)
        return Text
             + ", but some by CR with bit 7 set (0x8D): a parity bit taken as data? (one side at 7E1, "
               "the other at 8N1: --line)";
    if (FOtherEnd.empty())
        return Text + " (a bare cable or loopback?)";
    return Text + ", but some by " + FOtherEnd + ": a device that ends its lines so? (--eol "
         + (FOtherEnd == "CR" ? "cr" : "lf") + ")";
}

std::string TRunRecord::FloodText() const
{
    // Then what waited is the front of a flood, not a reply that lacked its end.
    return "the far end flooded: " + std::to_string(FDropped) + " bytes came beyond the "
         + std::to_string(ReceiveCap) + " the in port holds undelivered, and were dropped";
}

std::size_t TRunRecord::InFlightAtEnd() const
{
    if (FTest != TTest::Echo)
        return 0;
    std::size_t Accounted = FDone;
    for (const TOutage& O : FOutages)
        Accounted += static_cast<std::size_t>(O.Lost);
    return FSent > Accounted ? FSent - Accounted : 0;
}

std::string TRunRecord::FailureText() const
{
    std::string Text;
    const auto Add = [&Text](std::size_t N, const char* One, const char* More) {
        if (N > 0)
            Text += (Text.empty() ? "" : ", ") + std::to_string(N) + " " + (N == 1 ? One : More);
    };
    Add(FMismatches, "mismatch", "mismatches");
    Add(FLate, "late", "late");
    Add(FTimeouts, "timeout", "timeouts");
    Add(FShortWrites, "written short", "written short");
    return Text;
}

bool TRunRecord::Failed() const { return FMismatches + FLate + FTimeouts + FShortWrites > 0; }

std::string TRunRecord::OutagesText() const
{
    return ::OutagesText(FOutages, FTest == TTest::Echo ? "probe" : "pair");
}

std::string TRunRecord::Summary() const
{
    const double Seconds = this->Seconds();
    const std::string Short = FShortWrites == 0 ? std::string()
                                                : ", written short: " + std::to_string(FShortWrites)
                                                      + " (the port did not take every byte in time)";
    const std::string Cut = OutagesText() + (FInterrupted.empty() ? std::string() : FInterrupted + "\n");
    if (FTest == TTest::Echo)
        return "probes sent: " + std::to_string(FSent) + ", judged: " + std::to_string(FDone)
             + ", clean: " + std::to_string(FClean) + ", mismatches: " + std::to_string(FMismatches)
             + (FLate > 0 ? ", late: " + std::to_string(FLate) : std::string())
             + ", timeouts: " + std::to_string(FTimeouts) + Short + " in " + Fixed(Seconds, 1) + " s\n"
             + (InFlightAtEnd() > 0
                    ? std::to_string(InFlightAtEnd()) + (InFlightAtEnd() == 1 ? " probe was" : " probes were")
                          + " in flight when the run ended: not judged\n"
                    : std::string())
             + (FDropped > 0   ? FloodText() + "\n"
                : FUnended > 0 ? UnendedText() + "\n"
                               : std::string())
             + (FLedByLf > 0 ? std::to_string(FLedByLf) + (FLedByLf == 1 ? " reply began" : " replies began")
                                   + " with LF: a device that ends its lines with CR LF? (--eol crlf)\n"
                             : std::string())
             + Percentiles("round trip on the wire", FWireRoundTrip, true)
             + Percentiles("round trip as delivered", FRoundTrip, true)
             + Percentiles("reply to next probe", FGap, false, "none (no probe followed a reply)") + Cut;
    std::string Text
        = "pairs written: " + std::to_string(FDone) + Short + " in " + Fixed(Seconds, 1) + " s\n";
    if (FPeriods == 0)
        return Text + "period: fewer than two pairs\n" + Cut;
    return Text + "period: mean " + Fixed(FPeriodSum / static_cast<double>(FPeriods), 1) + " ms, min "
         + Fixed(FPeriodMin, 1) + " ms, max " + Fixed(FPeriodMax, 1) + " ms\n" + Cut;
}

const char* TRunRecord::VerdictName(TCaseVerdict Verdict)
{
    switch (Verdict) {
    case TCaseVerdict::Unjudged: break;
    case TCaseVerdict::Clean: return "clean";
    case TCaseVerdict::Mismatch: return "mismatch";
    case TCaseVerdict::Late: return "late";
    case TCaseVerdict::Timeout: return "timeout";
    case TCaseVerdict::Outage: return "outage";
    }
    return "unjudged";
}

TJUnitSuite TRunRecord::JUnitSuite(const std::string& SuiteName,
                                   const std::vector<std::pair<std::string, std::string>>& Properties) const
{
    using O = TJUnitCase::TOutcome;
    const double Seconds = this->Seconds();
    const std::string Class = FTest == TTest::Echo ? "portbench.echo" : "portbench.pairs";
    std::vector<TJUnitCase> Cases;
    if (!FBeforeFirst.empty())
        Cases.push_back({Class, "before the first probe", 0, O::Failure, "mismatch",
                         "a line left from an earlier run", FBeforeFirst});
    std::size_t Number = 0;
    for (const TCase& C : FCases) {
        if (C.Verdict == TCaseVerdict::Unjudged)
            continue;
        ++Number;
        // Named by number, so that a CI server tracks the same case from run to run.
        TJUnitCase J;
        J.Class = Class;
        J.Name = (FTest == TTest::Echo ? "probe " : "pair ") + std::to_string(Number);
        // A probe takes its round trip; one that timed out, the wait until it was judged.
        J.Seconds = FTest != TTest::Echo ? 0 : C.ReplyAt >= 0 ? C.ReplyAt - C.SentAt : C.JudgedAt - C.SentAt;
        J.Outcome = O::Failure;
        J.Text = C.Report;
        if (C.Verdict == TCaseVerdict::Timeout) {
            J.Type = "timeout";
            J.Message = "timeout: no reply before the next probe was due"
                      + (C.Unended > 0 ? "; " + UnendedText(C.Unended) : std::string());
        } else if (C.Verdict == TCaseVerdict::Late) {
            J.Type = "late";
            J.Message = "late: the reply is the probe before this one";
        } else if (C.Verdict == TCaseVerdict::Mismatch) {
            J.Type = "mismatch";
            // Where, so that a reader need not compare two long texts by eye (counted from 1).
            const auto Differ = static_cast<std::size_t>(
                std::mismatch(C.Sent.begin(), C.Sent.end(), C.Reply.begin(), C.Reply.end()).first
                - C.Sent.begin());
            J.Message = "mismatch: the reply differs from the probe from byte " + std::to_string(Differ + 1)
                      + " (the probe has " + std::to_string(C.Sent.size()) + ", the reply "
                      + std::to_string(C.Reply.size()) + ")";
        } else if (C.Verdict == TCaseVerdict::Outage) {
            J.Outcome = O::Skipped;
            J.Message = "lost to an outage: a port went away while it was out";
        } else if (C.Written < C.Sent.size()) {
            J.Type = "write";
            J.Message = std::to_string(C.Written) + " of " + std::to_string(C.Sent.size()) + " bytes written";
            J.Text.clear();
        } else {
            J.Outcome = O::Passed;
        }
        Cases.push_back(std::move(J));
    }
    for (TJUnitCase& J : OutageCases(Class, FOutages, FGaveUp))
        Cases.push_back(std::move(J));
    // A run a signal cut short is an error of the run as a whole.
    if (!FInterrupted.empty())
        Cases.push_back({Class, "the run", Seconds, O::Error, "interrupted", FInterrupted, {}});
    return {SuiteName, FStartedAt, Seconds, Properties, Cases};
}

std::string TRunRecord::Timings() const
{
    // The probe's own text last, quoted (it holds commas), so that a reader can
    // find it again on the wire; the columns before it keep their places.
    std::string Text
        = "probe,sent_s,reply_s,round_trip_ms,verdict,probe_text,reply_text,wire_round_trip_ms\n";
    std::size_t Number = 0;
    for (const TCase& C : FCases) {
        ++Number;
        Text += std::to_string(Number) + "," + Fixed(C.SentAt, 6) + ",";
        Text += (C.ReplyAt >= 0 ? Fixed(C.ReplyAt, 6) : std::string()) + ","
              + (C.RoundTripMs >= 0 ? Fixed(C.RoundTripMs, 3) : std::string());
        const bool Replied = C.Verdict != TCaseVerdict::Timeout && C.Verdict != TCaseVerdict::Unjudged;
        Text += "," + std::string(VerdictName(C.Verdict)) + "," + CsvText(C.Sent) + ","
              + (Replied ? CsvText(C.Reply) : std::string()) + ","
              + (C.WireMs >= 0 ? Fixed(C.WireMs, 3) : std::string()) + "\n";
    }
    return Text;
}
