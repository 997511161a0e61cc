/*
 * Turns a timing file into per-cycle figures in milliseconds, then into percentiles and one table
 * row.
 */
#include "Cycles.h"

#include "FloorModel.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

namespace bench {

// Takes the value at the nearest rank, without interpolating: for ten values P = 50 gives 4.5 +
// 0.5, index 5, the sixth smallest. V is a copy, so sorting leaves the caller's order alone.
double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const auto I = static_cast<std::size_t>(P / 100.0 * static_cast<double>(V.size() - 1) + 0.5);
    return V[std::min(I, V.size() - 1)];
}

TCycleFigures ReadCycles(const std::string& TimingFile)
{
    std::vector<std::pair<double, double>> Probes;
    std::ifstream In(TimingFile);
    std::string Word;
    long long A = 0;
    long long B = 0;
    while (In >> Word >> A) {
        if (Word != "probe") {
            In.ignore(1 << 20, '\n');
            continue;
        }
        In >> B;
        Probes.emplace_back(static_cast<double>(A) / 1e6, static_cast<double>(B) / 1e6);
    }
    TCycleFigures F;
    std::vector<double> Latency;
    std::vector<double> Floor;
    std::vector<double> Turnaround;
    // A latency needs the following probe's start, so N probes give N - 1 cycles. Probes at 0 to 3
    // ms and 50 to 53 ms give turnaround 3, latency 47 and floor 50 - 3 = 47.
    for (std::size_t I = 0; I + 1 < Probes.size(); ++I) {
        const double D = Probes[I].second - Probes[I].first;
        const double L = Probes[I + 1].first - Probes[I].second;
        F.Cycles.push_back({D, L, FloorLatency(D)});
        Latency.push_back(L);
        Floor.push_back(F.Cycles.back().Floor);
        Turnaround.push_back(D);
    }
    F.TurnaroundP50 = Percentile(Turnaround, 50);
    F.LatencyP50 = Percentile(Latency, 50);
    F.LatencyP90 = Percentile(Latency, 90);
    F.LatencyP99 = Percentile(Latency, 99);
    F.FloorP50 = Percentile(Floor, 50);
    return F;
}

std::string CycleRow(const TCycleFigures& F)
{
    char Row[256];
    // Without cycles the floor median is 0, and the ratio prints as 0 instead of dividing by it.
    std::snprintf(Row, sizeof Row,
                  "turnaround p50 %.1f ms | latency p50 %.1f / p90 %.1f / p99 %.1f ms | floor p50 %.1f ms | "
                  "measured/floor %.3f",
                  F.TurnaroundP50, F.LatencyP50, F.LatencyP90, F.LatencyP99, F.FloorP50,
                  F.FloorP50 > 0 ? F.LatencyP50 / F.FloorP50 : 0);
    return Row;
}

} // namespace bench
