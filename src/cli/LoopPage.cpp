/*
 * Lays out the report page for a person from the run's summary and its raw results. LoopPage
 * writes the verdict and the sections on the whole run, then calls Wire for each wire. Most
 * figures are passed as paths into the summary rather than as values, while the charts and the
 * fault table are drawn from the TLoopResult. The order of the calls is the order on the page.
 */
#include "LoopPage.h"

#include "HtmlPage.h"
#include "PageSections.h"
#include "SvgChart.h"

namespace {

using TCell = THtmlPage::TCell;

// The faults listed as rows; the chart places them all.
constexpr std::size_t RowsListed = 50;

// W and P must mean the same wire: W is its JSON, read here to decide what to show, and P is the
// path to it with a closing dot. For the first wire P is "wires.0.", so P + "lost" names
// wires.0.lost. R is the same wire's result and feeds the charts.
void Wire(THtmlPage& Page, const TJson& W, const std::string& P, const cable::TLoopResult& R)
{
    Page.Section("Wire " + W["name"].get<std::string>());
    Page.Verdict(!W["failed"].get<bool>(), P + "verdict");
    std::vector<std::pair<std::string, TCell>> Facts{
        {"out port", THtmlPage::Figure(P + "out")},
        {"in port", THtmlPage::Figure(P + "in")},
        {"line held", THtmlPage::Figure(P + "line")},
        {"seed", THtmlPage::Figure(P + "seed")},
        {"bytes sent", THtmlPage::Figure(P + "sent")},
        {"of them in the stream", THtmlPage::Figure(P + "stream_sent")},
        {"received", THtmlPage::Figure(P + "received")},
        {"good", THtmlPage::Figure(P + "good")},
        {"lost", THtmlPage::Figure(P + "lost")},
        {"changed", THtmlPage::Figure(P + "changed")},
        {"extra", THtmlPage::Figure(P + "extra")},
        {"not judged (stopped)", THtmlPage::Figure(P + "unjudged")},
        {"lost to outages", THtmlPage::Figure(P + "lost_to_outages")},
        {"set aside before the stream", THtmlPage::Figure(P + "set_aside")},
        {"seconds", THtmlPage::Figure(P + "seconds")},
        {"bytes a second", THtmlPage::Figure(P + "bytes_per_second")},
        {"share of the line", THtmlPage::Figure(P + "line_share")},
        {"the line's rate", THtmlPage::Figure(P + "rate.verdict")},
        {"characters a second carried", THtmlPage::Figure(P + "rate.characters_per_second")},
        {"runs at, baud", THtmlPage::Figure(P + "rate.runs_at_baud")},
        {"its bytes arrived instead at", THtmlPage::Figure(P + "arrived_at")},
        {"its in port got the bytes of", THtmlPage::Figure(P + "carried_from")}};
    // W is const, and the library's operator[] needs the key to exist there: the summary has to
    // hold flow_control as null, not leave it out. The same goes for driver_errors below.
    if (!W["flow_control"].is_null())
        Facts.emplace_back("flow control, the reader paused", THtmlPage::Figure(P + "flow_control.text"));
    Page.Facts(Facts);
    Page.Table(
        {"block round trip, ms", "count", "p50", "p99", "max", "never back"},
        {{THtmlPage::Words("timed blocks"), THtmlPage::Figure(P + "round_trip_ms.count"),
          THtmlPage::Figure(P + "round_trip_ms.p50"), THtmlPage::Figure(P + "round_trip_ms.p99"),
          THtmlPage::Figure(P + "round_trip_ms.max"), THtmlPage::Figure(P + "round_trip_ms.missing")}});
    if (W["driver_errors"].is_null()) {
        Page.Note("The driver keeps no error counters for this port.");
    } else {
        std::vector<TCell> Row;
        // The order of these keys has to match the headings of the table below, as nothing else
        // ties a figure to its column.
        for (const char* C : {"frame", "parity", "overrun", "break", "buffer_overrun"})
            Row.push_back(THtmlPage::Figure(P + "driver_errors." + C));
        Page.Table({"driver: frame", "parity", "overrun", "break", "buffer overrun"}, {Row});
    }

    TSvgSeries Rate{"bytes a second back", "#1565c0", {}};
    // Starts at 1 because each point is the rate between two neighbouring samples.
    for (std::size_t I = 1; I < R.Progress.size(); ++I) {
        const auto& A = R.Progress[I - 1];
        const auto& B = R.Progress[I];
        // Samples with the same time are passed over, which avoids a division by zero. From 1000
        // bytes at 1.0 s to 2000 at 1.5 s gives 2000 bytes a second, drawn at 1.5.
        if (B.Seconds > A.Seconds)
            Rate.Points.emplace_back(B.Seconds,
                                     static_cast<double>(B.Received - A.Received) / (B.Seconds - A.Seconds));
    }
    // Fewer than two samples leave no point, and then there is no chart.
    if (!Rate.Points.empty())
        Page.Drawing(
            "Throughput over time",
            LineChart("Throughput over time", "seconds from the first byte out", "bytes a second", {Rate}));

    if (R.Faults.empty())
        return;
    // The position in this list is the kind's number in the marks and rows: the mapping in the
    // loop below has to keep the same order.
    const std::vector<TSvgKind> Kinds{{"extra", "#6a1b9a"}, {"changed", "#ef6c00"}, {"lost", "#c62828"}};
    std::vector<TSvgMark> Marks;
    std::vector<std::vector<TCell>> Rows;
    for (const cable::TFaultMark& F : R.Faults) {
        // Whatever is neither extra nor changed counts as lost, so a new kind of fault would be
        // shown as lost until it is added here.
        const std::size_t Kind = F.Kind == cable::TStreamFault::TKind::Extra   ? 0
                               : F.Kind == cable::TStreamFault::TKind::Changed ? 1
                                                                               : 2;
        Marks.push_back({static_cast<double>(F.Offset), Kind});
        // Only the rows stop at the limit; the mark above has already been added for every fault.
        if (Rows.size() < RowsListed)
            Rows.push_back({THtmlPage::Words(Kinds[Kind].Name), THtmlPage::Words(std::to_string(F.Offset)),
                            THtmlPage::Words(std::to_string(F.Count))});
    }
    Page.Drawing("Faults at their offsets in the stream",
                 MarkChart("Faults at their offsets", "offset in the stream sent, bytes",
                           static_cast<double>(R.StreamSent), Kinds, Marks));
    Page.Table({"fault", "at offset", "bytes"}, Rows);
    // Faults past the row limit plus those that never got a mark. With 60 in the list and 5 not
    // placed, 60 - 50 + 5 gives 15 not listed, 5 of them not on the chart.
    const std::size_t Unlisted = R.Faults.size() - Rows.size() + R.FaultsNotPlaced;
    if (Unlisted > 0)
        Page.Note(std::to_string(Unlisted) + " more fault(s) not listed"
                  + (R.FaultsNotPlaced > 0
                         ? ", " + std::to_string(R.FaultsNotPlaced) + " of them not placed on the chart"
                         : std::string())
                  + ".");
}

} // namespace

std::string LoopPage(const TJson& Summary, const std::vector<cable::TLoopResult>& Results)
{
    const TJson& Wires = Summary["wires"];
    // The page keeps a reference to Summary, so Summary must live until Text has been called. A
    // single wire gives the page its name; several leave the title general.
    THtmlPage Page(Wires.size() == 1 ? "portbench loop: " + Wires[0]["name"].get<std::string>()
                                     : "portbench loop",
                   Summary);
    // Good only for exit status 0, so a run that was interrupted or never started is not shown as
    // good either.
    Page.Verdict(Summary["exit_status"] == 0, "why");
    Page.Facts({{"exit status", THtmlPage::Figure("exit_status")}, {"test", THtmlPage::Figure("test")}});
    RefusalsSection(Page, Summary, "");
    NetworkSection(Page, Summary, "");
    OutagesSection(Page, Summary, "");
    // Wires and results are paired by index. Both bounds are checked, so a run that ended before
    // the test simply gets no wire sections.
    for (std::size_t I = 0; I < Wires.size() && I < Results.size(); ++I)
        Wire(Page, Wires[I], "wires." + std::to_string(I) + ".", Results[I]);
    return Page.Text();
}
