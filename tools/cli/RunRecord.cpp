/*
 * Turns the events of a test run into cases, one for each probe or pair, and those into a verdict,
 * a summary and a JUnit report. Sent opens or extends a case and LineArrived notes when a reply
 * came. An echo verdict is read from the log's text, by a position that moves forward through it,
 * when the next probe is sent. Finish takes in the log lines left after the last send, so it
 * belongs before Failed, Summary and JUnit.
 */
#include "RunRecord.h"

#include "console/LogModel.h"

#include <algorithm>
#include <cstdio>

namespace {

// The size is passed along so that a zero byte inside the text does not cut it short.
std::string Utf8(const QString& Text)
{
    const QByteArray Bytes = Text.toUtf8();
    return {Bytes.constData(), static_cast<std::size_t>(Bytes.size())};
}

// Text for XML: the characters as shown (control bytes are already pictures).
std::string XmlText(const std::string& Text)
{
    std::string Out;
    for (const char C : Text) {
        // Goes by input characters, so an ampersand it adds is not escaped again: a<b&c becomes
        // a&lt;b&amp;c. Apostrophes can stay, as the attributes written here use double quotes.
        switch (C) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        default: Out += C; break;
        }
    }
    return Out;
}

std::string Fixed(double Value, int Decimals)
{
    char Text[32];
    // snprintf cuts a text too long for the buffer instead of writing past it.
    std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
    return Text;
}

// Takes the value at the nearest rank, without interpolation: for ten values and 0.9, 0.9 * 9 +
// 0.5 is 8.6, cut to index 8, the ninth smallest. Values must not be empty, as size() - 1 would
// wrap around. It is a copy, so sorting leaves the caller's order alone.
double Percentile(std::vector<double> Values, double Fraction)
{
    std::sort(Values.begin(), Values.end());
    const auto At = static_cast<std::size_t>(Fraction * static_cast<double>(Values.size() - 1) + 0.5);
    return Values[std::min(At, Values.size() - 1)];
}

} // namespace

TRunRecord::TRunRecord(TTest Test, const TLogModel& Log) : FTest(Test), FLog(Log) {}

// Reads the log lines added since the last call and gives their verdict and report to Case, or to
// no probe when Case is null.
void TRunRecord::JudgeSinceLastLook(TCase* Case)
{
    std::string Verdict;
    std::string Report;
    // FLogSeen is a member and only moves forward, so a line is counted in one look and not again
    // in the next.
    for (; FLogSeen < FLog.Count(); ++FLogSeen) {
        const std::string_view Line = FLog.Line(FLogSeen);
        const std::size_t Stamp = FLog.TextPrefix(FLogSeen);
        // The whole text after the stamp has to match, so these two strings must stay the same as
        // what the console logs.
        const bool Timeout = Stamp > 0 && Line.substr(Stamp) == "Timeout.";
        const bool Mismatch = Stamp > 0 && Line.substr(Stamp) == "Data mismatch:";
        if (Timeout) {
            ++FTimeouts;
            Verdict = "timeout";
        }
        if (Mismatch) {
            ++FMismatches;
            Verdict = "mismatch";
        }
        // A report is its stamped line and the unstamped detail lines after it.
        if (Timeout || Mismatch || (Stamp == 0 && !Verdict.empty()))
            Report += Utf8(FLog.Shown(FLogSeen)) + "\n";
    }
    // The totals above have already counted such lines; only their text is kept apart, for a test
    // case of its own in JUnit.
    if (Case == nullptr) {
        FBeforeFirst += Report;
        return;
    }
    // An empty verdict means that nothing was logged against the probe.
    Case->Verdict = Verdict;
    Case->Report = Report;
    Case->Judged = true;
}

// A Count of 0 or an empty function means no limit.
void TRunRecord::SetLimit(std::size_t Count, std::function<void()> Reached)
{
    FLimit = Count;
    FReached = std::move(Reached);
}

void TRunRecord::Sent(const std::string& Data, std::uint32_t Written)
{
    Record(Data, Written);
    // Tested after recording, because recording is what completes a case. In an echo run with a
    // limit of 3, the fourth send judges the third probe and reaches the limit; the fourth stays
    // unjudged. In a pairs run the third pair's second sentence reaches it. A further send would
    // call FReached again.
    if (FLimit > 0 && FReached && Done() >= FLimit)
        FReached();
}

void TRunRecord::Record(const std::string& Data, std::uint32_t Written)
{
    // Taken first, so that reading the log does not add to the latency.
    const auto Now = TClock::now();
    if (FTest == TTest::Echo) {
        // This tick judged the probe before it, and logged its verdict first.
        JudgeSinceLastLook(FCases.empty() ? nullptr : &FCases.back());
        // Measured from the last line that arrived before this send. With no line since the
        // previous send, the latency stays at -1, which means no reply.
        if (!FCases.empty() && FLineSinceSend)
            FCases.back().LatencyMs = std::chrono::duration<double, std::milli>(Now - FLastLine).count();
        // Cleared for the new probe, so that an old reply is not credited to it.
        FLineSinceSend = false;
        FCases.push_back({Data, Now, Written, {}, {}, -1, false});
        return;
    }
    // Pairs: a GGA starts a pair, the RMC after it completes it.
    if (Data.rfind("$GPGGA", 0) == 0 || FCases.empty())
        FCases.push_back({Data, Now, Written, {}, {}, -1, false});
    else {
        // Lengths and written counts are both summed over the pair, so a short write of either
        // sentence shows in the comparison later. A run that stops after the first sentence leaves
        // the pair unjudged, and it is not counted as written.
        FCases.back().Sent += Data;
        FCases.back().Written += Written;
        FCases.back().Judged = true;
    }
}

void TRunRecord::LineArrived(const std::string& /*Line*/)
{
    // Only the arrival and its time matter here; what the line says is judged through the log.
    FLineSinceSend = true;
    FLastLine = TClock::now();
}

void TRunRecord::Finish()
{
    if (FTest == TTest::Echo)
        JudgeSinceLastLook(nullptr); // what came after the last probe is no probe's verdict
}

std::size_t TRunRecord::Done() const
{
    return static_cast<std::size_t>(
        std::count_if(FCases.begin(), FCases.end(), [](const TCase& C) { return C.Judged; }));
}

bool TRunRecord::Failed() const
{
    // Unjudged cases are passed over, so a probe or half pair cut off by the end of the run cannot
    // fail it here.
    const bool ShortWrite = std::any_of(FCases.begin(), FCases.end(),
                                        [](const TCase& C) { return C.Judged && C.Written < C.Sent.size(); });
    return FMismatches + FTimeouts > 0 || ShortWrite;
}

std::string TRunRecord::Summary() const
{
    // The time runs until this call, not until the last send.
    const double Seconds = std::chrono::duration<double>(TClock::now() - FStarted).count();
    if (FTest == TTest::Echo) {
        const std::size_t Judged = Done();
        std::vector<double> Latency;
        std::size_t Clean = 0;
        for (const TCase& C : FCases) {
            if (C.Judged && C.Verdict.empty())
                ++Clean;
            // Leaves out the -1 of probes without a reply, which would pull the percentiles down.
            if (C.LatencyMs >= 0)
                Latency.push_back(C.LatencyMs);
        }
        std::string Text = "probes sent: " + std::to_string(FCases.size())
                         + ", judged: " + std::to_string(Judged) + ", clean: " + std::to_string(Clean)
                         + ", mismatches: " + std::to_string(FMismatches)
                         + ", timeouts: " + std::to_string(FTimeouts) + " in " + Fixed(Seconds, 1) + " s\n";
        if (Latency.empty())
            return Text + "reply to next probe: no replies\n";
        return Text + "reply to next probe: p50 " + Fixed(Percentile(Latency, 0.5), 1) + " ms, p90 "
             + Fixed(Percentile(Latency, 0.9), 1) + " ms, max "
             + Fixed(*std::max_element(Latency.begin(), Latency.end()), 1) + " ms over "
             + std::to_string(Latency.size()) + " replies\n";
    }
    std::vector<double> Periods;
    // From the start of one pair to the start of the next, so N pairs give N - 1 periods. A last
    // pair that was only begun still ends a period.
    for (std::size_t I = 1; I < FCases.size(); ++I)
        Periods.push_back(std::chrono::duration<double, std::milli>(FCases[I].At - FCases[I - 1].At).count());
    std::string Text = "pairs written: " + std::to_string(Done()) + " in " + Fixed(Seconds, 1) + " s\n";
    if (Periods.empty())
        return Text + "period: fewer than two pairs\n";
    double Sum = 0;
    for (const double P : Periods)
        Sum += P;
    // The return above has dealt with an empty list, which would make this a division by zero and
    // leave no minimum to read.
    return Text + "period: mean " + Fixed(Sum / static_cast<double>(Periods.size()), 1) + " ms, min "
         + Fixed(*std::min_element(Periods.begin(), Periods.end()), 1) + " ms, max "
         + Fixed(*std::max_element(Periods.begin(), Periods.end()), 1) + " ms\n";
}

std::string TRunRecord::JUnit(const std::string& SuiteName) const
{
    const double Seconds = std::chrono::duration<double>(TClock::now() - FStarted).count();
    std::string Cases;
    std::size_t Tests = 0;
    std::size_t Failures = 0;
    const std::string Class = FTest == TTest::Echo ? "portbench.echo" : "portbench.pairs";
    // Lines that belong to no probe make one failed test of their own, counted on top of the
    // probes.
    if (!FBeforeFirst.empty()) {
        ++Tests;
        ++Failures;
        Cases += "    <testcase classname=\"" + Class
               + "\" name=\"before the first probe\" time=\"0\">\n"
                 "      <failure type=\"mismatch\" message=\"a line left from an earlier run\">"
               + XmlText(FBeforeFirst) + "</failure>\n    </testcase>\n";
    }
    std::size_t Number = 0;
    for (const TCase& C : FCases) {
        if (!C.Judged)
            continue;
        ++Tests;
        // Numbers the judged cases alone, so the names run from 1 without gaps.
        ++Number;
        const std::string What = FTest == TTest::Echo ? "probe " + std::to_string(Number) + " " + C.Sent
                                                      : "pair " + std::to_string(Number);
        // JUnit takes seconds: 12.3 ms is written as 0.0123.
        const std::string Time = C.LatencyMs >= 0 ? Fixed(C.LatencyMs / 1000, 4) : "0";
        Cases += "    <testcase classname=\"" + Class + "\" name=\"" + XmlText(What) + "\" time=\"" + Time
               + "\"";
        // At most one failure a case: a logged verdict comes before a short write.
        std::string Failure;
        if (C.Verdict == "timeout")
            Failure = "      <failure type=\"timeout\" message=\"Timeout.\">" + XmlText(C.Report)
                    + "</failure>\n";
        else if (C.Verdict == "mismatch")
            Failure = "      <failure type=\"mismatch\" message=\"Data mismatch\">" + XmlText(C.Report)
                    + "</failure>\n";
        else if (C.Written < C.Sent.size())
            Failure = "      <failure type=\"write\" message=\"" + std::to_string(C.Written) + " of "
                    + std::to_string(C.Sent.size()) + " bytes written\"/>\n";
        if (Failure.empty()) {
            Cases += "/>\n";
        } else {
            ++Failures;
            Cases += ">\n" + Failure + "    </testcase>\n";
        }
    }
    // Put together last, because the totals stand in the opening tags, ahead of the cases they
    // count.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"portbench\" tests=\""
         + std::to_string(Tests) + "\" failures=\"" + std::to_string(Failures) + "\" time=\""
         + Fixed(Seconds, 3) + "\">\n  <testsuite name=\"" + XmlText(SuiteName) + "\" tests=\""
         + std::to_string(Tests) + "\" failures=\"" + std::to_string(Failures) + "\" errors=\"0\" time=\""
         + Fixed(Seconds, 3) + "\">\n" + Cases + "  </testsuite>\n</testsuites>\n";
}
