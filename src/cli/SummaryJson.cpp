#include "SummaryJson.h"

#include "Numbers.h"
#include "RefusalJson.h"
#include "TermText.h"
#include "portnames/PortText.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Number(double Value) { return JsonFixed(Value, 3); }

std::string Count(std::size_t Value) { return std::to_string(Value); }

std::string Port(const TSummaryPort& P)
{
    const portnames::TPortChoice& C = P.Choice;
    return "{\"given\": " + JsonString(P.Given) + ", \"name\": " + JsonString(portnames::OpenedName(C))
         + ", \"label\": " + JsonString(C.Label) + ", \"path\": " + JsonString(C.Path)
         + ", \"com\": " + (C.Number >= 0 ? std::to_string(C.Number) : std::string("null")) + "}";
}

std::string Latencies(const THistogram& H, bool P99)
{
    if (H.Count() == 0)
        return "{\"count\": 0}";
    return "{\"count\": " + Count(H.Count()) + ", \"p50\": " + Number(H.Percentile(0.5)) + ", \"p90\": "
         + Number(H.Percentile(0.9)) + (P99 ? ", \"p99\": " + Number(H.Percentile(0.99)) : std::string())
         + ", \"max\": " + Number(H.Max()) + "}";
}

} // namespace

std::string SummaryJson(const TSummaryFacts& F, const TRunRecord& R)
{
    std::string Text = "{" + SchemaField() + ", \"test\": \"" + std::string(F.Echo ? "echo" : "pairs")
                     + "\", \"out\": " + Port(F.Out);
    if (F.Echo)
        Text += ", \"in\": " + Port(F.In);
    Text += ", \"line\": " + JsonString(F.Line);
    Text += ", \"connected\": " + std::string(F.Connected ? "true" : "false");
    Text += ", \"refused\": [";
    bool First = true;
    // A text that names no port is refused before any open.
    for (const auto& [Side, P] : {std::pair{"in", &F.In}, std::pair{"out", &F.Out}}) {
        if (P->NoPort.empty())
            continue;
        Text += (First ? "" : ", ") + std::string("{\"side\": \"") + Side
              + "\", \"name\": " + JsonString(P->Given)
              + ", \"cause\": \"not-a-port\", \"text\": " + JsonString(P->NoPort) + "}";
        First = false;
    }
    for (const TPortRefusal& P : R.Refusals()) {
        Text += (First ? "" : ", ") + std::string("{\"side\": \"")
              + (P.Side == TPortRefusal::TSide::In ? "in" : "out") + "\", "
              + RefusalJsonFields(P.Port, P.Why, portnames::OpenFailureText(P.Port, P.Why, P.Other)) + "}";
        First = false;
    }
    std::string Taken, Shared;
    for (const TPortOpened& P : R.OpenedPorts()) {
        const std::string Side = "{\"side\": \""
                               + std::string(P.Side == TPortRefusal::TSide::In ? "in" : "out")
                               + "\", \"name\": " + JsonString(portnames::OpenedName(P.Port));
        for (const serial::TStaleLock& L : P.Why.TakenOver)
            Taken += (Taken.empty() ? "" : ", ") + Side + ", " + StaleLockJsonFields(L) + "}";
        for (const serial::TOpener& O : P.Why.Openers)
            Shared += (Shared.empty() ? "" : ", ") + Side + ", " + OpenerJsonFields(O) + "}";
    }
    Text += "], \"stale_locks_taken_over\": [" + Taken + "], \"also_open_in\": [" + Shared;
    Text += "], \"seconds\": " + Number(R.Seconds());
    if (F.Echo) {
        Text += ", \"probes_sent\": " + Count(R.Sent()) + ", \"judged\": " + Count(R.Done())
              + ", \"clean\": " + Count(R.Clean()) + ", \"mismatches\": " + Count(R.Mismatches())
              + ", \"late\": " + Count(R.Late()) + ", \"unended_bytes\": " + Count(R.Unended())
              + ", \"timeouts\": " + Count(R.Timeouts()) + ", \"written_short\": " + Count(R.ShortWrites())
              + ", \"round_trip_ms\": " + Latencies(R.RoundTrip(), true)
              + ", \"wire_round_trip_ms\": " + Latencies(R.WireRoundTrip(), true)
              + ", \"reply_to_next_probe_ms\": " + Latencies(R.Gap(), false);
    } else {
        Text += ", \"pairs_written\": " + Count(R.Done()) + ", \"written_short\": " + Count(R.ShortWrites())
              + ", \"period_ms\": {\"count\": " + Count(R.Periods());
        if (R.Periods() > 0)
            Text += ", \"mean\": " + Number(R.PeriodMean()) + ", \"min\": " + Number(R.PeriodMin())
                  + ", \"max\": " + Number(R.PeriodMax());
        Text += "}";
    }
    Text += ", \"error\": " + (F.Error.empty() ? std::string("null") : JsonString(F.Error));
    Text += ", \"interrupted\": "
          + (R.Interruption().empty() ? std::string("null") : JsonString(R.Interruption()));
    Text += ", \"exit_status\": " + std::to_string(base::Code(F.Status)) + ", \"why\": " + JsonString(F.Why)
          + "}\n";
    return Text;
}
