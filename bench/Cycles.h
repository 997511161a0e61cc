#pragma once
// Echo cycles as the virtual device saw them on the wire (its --timing file),
// against the floor the design's timers set (FloorModel.h). One reading for
// the bench and for the virtual-machine rig.

#include <string>
#include <vector>

namespace bench {

struct TCycle {
    double Turnaround; // probe's first byte in to reply's last byte out, ms
    double Latency;    // reply's last byte out to the next probe's first byte, ms
    double Floor;      // the floor under Latency for this Turnaround, ms
};

struct TCycleFigures {
    std::vector<TCycle> Cycles;
    double TurnaroundP50 = 0;
    double LatencyP50 = 0;
    double LatencyP90 = 0;
    double LatencyP99 = 0;
    double FloorP50 = 0;
};

double Percentile(std::vector<double> V, double P);

// Reads "probe <first byte in> <reply's last byte out>" lines (ns).
TCycleFigures ReadCycles(const std::string& TimingFile);

// "turnaround p50 X ms | latency p50 A / p90 B / p99 C ms | floor p50 F ms | measured/floor R"
std::string CycleRow(const TCycleFigures& F);

} // namespace bench
