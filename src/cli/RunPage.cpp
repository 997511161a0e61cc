/*
 * Turns a run's summary and its records into the text of an HTML page. Figures are named by dotted
 * paths that follow the summary's layout, while the charts and the table of mismatches are drawn
 * from each TRunRecord. RunPage settles the order of the pairs, then hands one THtmlPage to the
 * section functions in turn, with a prefix P that leads to the pair at hand. Records must run
 * parallel to the summary's pairs, with one record for a lone pair.
 */
#include "RunPage.h"

#include "HtmlPage.h"
#include "PageSections.h"
#include "SvgChart.h"
#include "base/ByteText.h"
#include "base/ExitStatus.h"
#include "run/HexDump.h"

#include <algorithm>
#include <vector>

namespace {

using TCell = THtmlPage::TCell;

const char* const Green = "#2e7d32";
const char* const Blue = "#1565c0";
const char* const Grey = "#9e9e9e";

// P is empty for a lone pair and ends in a dot otherwise: with "pairs.2." the key "out.path"
// becomes "pairs.2.out.path".
void Ports(THtmlPage& Page, const TJson& Pair, const std::string& P, bool Echo)
{
    const std::string Opened = Pair["connected"].get<bool>() ? ", as opened" : ", as named (not opened)";
    std::vector<std::pair<std::string, TCell>> Rows{
        {"out port, as given", THtmlPage::Figure(P + "out.given")},
        // As the summary on standard error names it: the number and the device it led to.
        {"out port" + Opened, THtmlPage::Figure(P + "out.label")},
        {"out path opened", THtmlPage::Figure(P + "out.path")}};
    // Only echo has an in port; a pairs summary is not asked for those keys.
    if (Echo) {
        Rows.emplace_back("in port, as given", THtmlPage::Figure(P + "in.given"));
        Rows.emplace_back("in port" + Opened, THtmlPage::Figure(P + "in.label"));
        Rows.emplace_back("in path opened", THtmlPage::Figure(P + "in.path"));
    }
    Rows.emplace_back("line held", THtmlPage::Figure(P + "line"));
    Rows.emplace_back("seconds", THtmlPage::Figure(P + "seconds"));
    Rows.emplace_back("error", THtmlPage::Figure(P + "error"));
    Rows.emplace_back("interrupted", THtmlPage::Figure(P + "interrupted"));
    Page.Facts(Rows);
}

// Each bucket becomes one point, placed at the bucket's From with its count as the height.
std::vector<std::pair<double, double>> Points(const THistogram& H)
{
    std::vector<std::pair<double, double>> Out;
    for (const THistogram::TBucket& B : H.Filled())
        Out.emplace_back(B.From, static_cast<double>(B.Count));
    return Out;
}

// The first replies that differed from their probe, each with where it first does.
void Mismatches(THtmlPage& Page, const TRunRecord& R)
{
    constexpr std::size_t Shown = 20;
    std::vector<std::vector<TCell>> Rows;
    std::size_t More = 0;
    for (std::size_t I = 0; I < R.Cases().size(); ++I) {
        const TRunRecord::TCase& C = R.Cases()[I];
        if (C.Verdict != TRunRecord::TCaseVerdict::Mismatch)
            continue;
        // Past the limit the loop goes on only to count: 25 mismatches give 20 rows and More = 5.
        if (Rows.size() == Shown) {
            ++More;
            continue;
        }
        // The four-iterator form stops at the end of the shorter text. Sent "ABC" with reply "AB"
        // gives At = 2, counted from 0, and reads "at byte 2: sent 0x43, the reply had ended".
        // Both iterators are compared with their ends first, since an end must not be
        // dereferenced.
        const auto [Sent, Got] = std::mismatch(C.Sent.begin(), C.Sent.end(), C.Reply.begin(), C.Reply.end());
        const auto At = static_cast<std::size_t>(Sent - C.Sent.begin());
        const auto Hex = [](char B) { return "0x" + HexDump(std::string(1, B)).substr(0, 2); };
        const std::string Where
            = "at byte " + std::to_string(At) + ": "
            + (Sent == C.Sent.end() ? std::string("the probe had ended") : "sent " + Hex(*Sent)) + ", "
            + (Got == C.Reply.end() ? std::string("the reply had ended") : "got " + Hex(*Got));
        // Every case counts towards I, judged or not, so the number matches the probe column of
        // TRunRecord::Timings.
        Rows.push_back({THtmlPage::Words(std::to_string(I + 1)), THtmlPage::Words(base::ByteTextUtf8(C.Sent)),
                        THtmlPage::Words(base::ByteTextUtf8(C.Reply)), THtmlPage::Words(Where)});
    }
    // Leaves out the heading too when nothing mismatched or the record kept no cases.
    if (Rows.empty())
        return;
    Page.Section("Mismatched replies");
    Page.Table({"probe", "sent", "received", "first difference"}, Rows);
    if (More > 0)
        Page.Note(std::to_string(More) + " more: the JUnit report and --timings have every one.");
}

void Echo(THtmlPage& Page, const std::string& P, const TRunRecord& R)
{
    Page.Section("Probes");
    Page.Facts({{"probes sent", THtmlPage::Figure(P + "probes_sent")},
                {"judged", THtmlPage::Figure(P + "judged")},
                {"clean", THtmlPage::Figure(P + "clean")},
                {"mismatches", THtmlPage::Figure(P + "mismatches")},
                {"late", THtmlPage::Figure(P + "late")},
                {"timeouts", THtmlPage::Figure(P + "timeouts")},
                {"bytes with no line end", THtmlPage::Figure(P + "unended_bytes")},
                {"written short", THtmlPage::Figure(P + "written_short")}});
    Page.Section("Round trip (ms)");
    std::vector<std::vector<TCell>> Rows;
    // Key is the histogram's name in the summary and F one figure under it, as in
    // "wire_round_trip_ms.p50". Key is a plain C string, so it is made a std::string below to
    // compare text and not pointers.
    for (const auto& [Name, Key] :
         {std::pair{"on the wire", "wire_round_trip_ms"}, std::pair{"as delivered", "round_trip_ms"},
          std::pair{"reply to next probe", "reply_to_next_probe_ms"}}) {
        std::vector<TCell> Row{THtmlPage::Words(Name)};
        for (const std::string F : {"count", "p50", "p90", "p99", "max"})
            // The summary figures no p99 of the gap: said so, rather than "none".
            Row.push_back(std::string(Key) == "reply_to_next_probe_ms" && F == "p99"
                              ? THtmlPage::Words("not figured")
                              : THtmlPage::Figure(P + Key + "." + F));
        Rows.push_back(Row);
    }
    Page.Table({"", "count", "p50", "p90", "p99", "max"}, Rows);
    Page.Note("On the wire: from the probe written to its reply's last byte arriving at the port (the "
              "device's latency and the line's time). As delivered: to the reply line reaching the test, "
              "the run's own delivery rhythm included; the verdicts follow this one.");
    // One sample in either histogram is enough for the chart, and the larger maximum is passed so
    // that it covers both series.
    if (R.WireRoundTrip().Count() + R.RoundTrip().Count() > 0)
        Page.Drawing("Round trips", HistogramChart("Round trips", "round trip, ms (logarithmic)",
                                                   {{"on the wire", Green, Points(R.WireRoundTrip())},
                                                    {"as delivered", Blue, Points(R.RoundTrip())}},
                                                   std::max(R.WireRoundTrip().Max(), R.RoundTrip().Max())));
    if (!R.Cases().empty()) {
        // Marks refer to these entries by index, and all but "not judged" must be spelt as
        // VerdictName spells them.
        const std::vector<TSvgKind> Kinds{{"clean", Green},        {"not judged", Grey},
                                          {"outage", "#455a64"},   {"late", "#6a1b9a"},
                                          {"mismatch", "#c62828"}, {"timeout", "#ef6c00"}};
        std::vector<TSvgMark> Marks;
        for (const TRunRecord::TCase& C : R.Cases()) {
            // Index 1 is "not judged", the fallback: VerdictName says "unjudged", which matches no
            // entry, so such a probe keeps this value.
            std::size_t Kind = 1;
            for (std::size_t K = 0; K < Kinds.size(); ++K)
                if (Kinds[K].Name == TRunRecord::VerdictName(C.Verdict))
                    Kind = K;
            Marks.push_back({C.SentAt, Kind});
        }
        Page.Drawing("Every probe's verdict over time",
                     MarkChart("Every probe's verdict", "seconds from the start", R.Seconds(), Kinds, Marks));
    }
    Mismatches(Page, R);
}

void Pairs(THtmlPage& Page, const std::string& P, const TRunRecord& R)
{
    Page.Section("Pairs");
    Page.Facts({{"pairs written", THtmlPage::Figure(P + "pairs_written")},
                {"written short", THtmlPage::Figure(P + "written_short")},
                {"periods", THtmlPage::Figure(P + "period_ms.count")},
                {"period mean, ms", THtmlPage::Figure(P + "period_ms.mean")},
                {"period min, ms", THtmlPage::Figure(P + "period_ms.min")},
                {"period max, ms", THtmlPage::Figure(P + "period_ms.max")}});
    TSvgSeries Period{"period", Blue, {}};
    // Starts at the second pair, as a period needs two: pairs sent at 1.00 s and 1.05 s give the
    // point (1.05, 50). The time across an outage is drawn as one long period, though PairSent
    // leaves it out of its sums.
    for (std::size_t I = 1; I < R.Cases().size(); ++I)
        Period.Points.emplace_back(R.Cases()[I].SentAt,
                                   (R.Cases()[I].SentAt - R.Cases()[I - 1].SentAt) * 1000.0);
    if (!Period.Points.empty())
        Page.Drawing("The period over time", LineChart("The period over time", "seconds from the start",
                                                       "ms between pairs", {Period}));
}

} // namespace

std::string RunPage(const TJson& Summary, const std::vector<const TRunRecord*>& Records)
{
    // Several pairs sit in a "pairs" array; a lone pair's fields are at the top level. This
    // decides the prefix, the title and whether there is anything to sort.
    const bool Several = Summary.contains("pairs");
    const bool IsEcho = Summary["test"] == "echo";
    const auto Name = [](const TJson& Pair, bool Echo) {
        return Pair["out"]["name"].get<std::string>()
             + (Echo ? " to " + Pair["in"]["name"].get<std::string>() : "");
    };
    std::string Title = IsEcho ? "portbench echo" : "portbench pairs";
    if (!Several)
        Title += ": " + Name(Summary, IsEcho);
    THtmlPage Page(Title, Summary);
    Page.Verdict(Summary["exit_status"] == 0, "why");
    Page.Facts({{"exit status", THtmlPage::Figure("exit_status")}, {"test", THtmlPage::Figure("test")}});
    // The pairs that failed first, worst first: the news leads the page.
    std::vector<std::size_t> Order(Records.size());
    // Starts as the order given, which a lone pair keeps: it has no "pairs" array for StatusOf to
    // read.
    for (std::size_t I = 0; I < Order.size(); ++I)
        Order[I] = I;
    const auto StatusOf = [&Summary](std::size_t I) {
        return static_cast<base::TExitStatus>(Summary["pairs"][I]["exit_status"].get<int>());
    };
    // A before B where A's status outranks B's (Worse gives B on a tie).
    if (Several)
        std::stable_sort(Order.begin(), Order.end(), [&StatusOf](std::size_t A, std::size_t B) {
            // Without the inequality two equal statuses would each rank before the other, which
            // the sort does not permit. As the sort is stable, pairs of equal status keep the
            // order given.
            return StatusOf(A) != StatusOf(B) && base::Worse(StatusOf(B), StatusOf(A)) == StatusOf(A);
        });
    for (const std::size_t I : Order) {
        const std::string P = Several ? "pairs." + std::to_string(I) + "." : "";
        const TJson& Pair = Several ? Summary["pairs"][I] : Summary;
        Page.Section(Several ? "Pair " + Name(Pair, IsEcho) : "Ports");
        // A lone pair's verdict already stands at the head of the page.
        if (Several)
            Page.Verdict(Pair["exit_status"] == 0, P + "why");
        Ports(Page, Pair, P, IsEcho);
        RefusalsSection(Page, Pair, P);
        NetworkSection(Page, Pair, P);
        OutagesSection(Page, Pair, P);
        if (IsEcho)
            Echo(Page, P, *Records[I]);
        else
            Pairs(Page, P, *Records[I]);
    }
    return Page.Text();
}
