/*
 * Builds one JSON object for a run from two sources: the caller's facts (ports, line format,
 * error, status) and the counters and lists of TRunRecord, which it only reads. SummaryJson starts
 * from SummaryHead, adds the ports, the refusals and what the opens found, then the figures of
 * either echo or pairs, and ends with the outages and the exit status.
 */
#include "SummaryJson.h"

#include "RefusalJson.h"
#include "portnames/PortText.h"

namespace {

TJson Number(double Value) { return JsonNumber(Value, 3); }

TJson Port(const TSummaryPort& P)
{
    const portnames::TPortChoice& C = P.Choice;
    // A negative Number means no COM number and gives null; 0 and up are written as they are.
    return {{"given", P.Given},
            {"name", portnames::OpenedName(C)},
            {"label", C.Label},
            {"path", C.Path},
            {"com", C.Number >= 0 ? TJson(C.Number) : TJson(nullptr)}};
}

// An empty histogram gives count alone, so a reader must look at count before asking for a
// percentile or max.
TJson Latencies(const THistogram& H, bool P99)
{
    TJson Object = {{"count", H.Count()}};
    if (H.Count() == 0)
        return Object;
    Object["p50"] = Number(H.Percentile(0.5));
    Object["p90"] = Number(H.Percentile(0.9));
    if (P99)
        Object["p99"] = Number(H.Percentile(0.99));
    Object["max"] = Number(H.Max());
    return Object;
}

const char* SideName(TPortRefusal::TSide Side) { return Side == TPortRefusal::TSide::In ? "in" : "out"; }

TJson OrNull(const std::string& Text) { return Text.empty() ? TJson(nullptr) : TJson(Text); }

} // namespace

TJson SummaryHead(const char* Test) { return {{"schema", SummarySchema}, {"test", Test}}; }

TJson SummaryJson(const TSummaryFacts& F, const TRunRecord& R)
{
    TJson S = SummaryHead(F.Test == TTest::Echo ? "echo" : "pairs");
    S["out"] = Port(F.Out);
    if (F.Test == TTest::Echo)
        S["in"] = Port(F.In);
    S["line"] = F.Line;
    S["connected"] = F.Connected;
    // Starting from an array keeps the field a list, empty when nothing was refused.
    TJson Refused = TJson::array();
    // A text that names no port is refused before any open.
    for (const auto& [Side, P] : {std::pair{"in", &F.In}, std::pair{"out", &F.Out}})
        if (!P->NoPort.empty())
            Refused.push_back(NoPortJson(Side, P->Given, P->NoPort));
    for (const TPortRefusal& P : R.Refusals())
        Refused.push_back(
            RefusalJson(SideName(P.Side), P.Port, P.Why, portnames::OpenFailureText(P.Port, P.Why, P.Other)));
    S["refused"] = Refused;
    TJson Taken = TJson::array();
    TJson Shared = TJson::array();
    TJson Network = TJson::array();
    // One port can add several rows: two openers and one stale lock give two rows in Shared and
    // one in Taken.
    for (const TPortOpened& P : R.OpenedPorts()) {
        if (!P.Why.Reached.empty())
            Network.push_back(NetworkPortJson(SideName(P.Side), P.Port, P.Why.Reached));
        for (const serial::TStaleLock& L : P.Why.TakenOver)
            Taken.push_back(StaleLockJson(SideName(P.Side), P.Port, L));
        for (const serial::TOpener& O : P.Why.Openers)
            Shared.push_back(OpenerJson(SideName(P.Side), P.Port, O));
    }
    S["stale_locks_taken_over"] = Taken;
    S["also_open_in"] = Shared;
    S["network_ports"] = Network;
    // Runs on until the record is stopped, so two summaries made before that differ here.
    S["seconds"] = Number(R.Seconds());
    if (F.Test == TTest::Echo) {
        S["probes_sent"] = R.Sent();
        S["judged"] = R.Done();
        S["in_flight_at_end"] = R.InFlightAtEnd();
        S["clean"] = R.Clean();
        S["mismatches"] = R.Mismatches();
        S["late"] = R.Late();
        S["unended_bytes"] = R.Unended();
        S["dropped_bytes"] = R.Dropped();
        S["timeouts"] = R.Timeouts();
        S["written_short"] = R.ShortWrites();
        S["round_trip_ms"] = Latencies(R.RoundTrip(), true);
        S["wire_round_trip_ms"] = Latencies(R.WireRoundTrip(), true);
        S["reply_to_next_probe_ms"] = Latencies(R.Gap(), false);
    } else {
        // The same counter as judged in echo, which counts pairs in this test.
        S["pairs_written"] = R.Done();
        S["written_short"] = R.ShortWrites();
        // With no period, as after a single pair, mean, min and max are left out: PeriodMean would
        // give a 0 that nobody measured.
        TJson Period = {{"count", R.Periods()}};
        if (R.Periods() > 0) {
            Period["mean"] = Number(R.PeriodMean());
            Period["min"] = Number(R.PeriodMin());
            Period["max"] = Number(R.PeriodMax());
        }
        S["period_ms"] = Period;
    }
    S["outages"] = OutagesJson(R.Outages());
    // Taken from the caller's facts, not from the record's own Error().
    S["error"] = OrNull(F.Error);
    S["interrupted"] = OrNull(R.Interruption());
    S["exit_status"] = base::Code(F.Status);
    S["why"] = F.Why;
    return S;
}
