// bench_cycles TIMING-FILE: one table row of echo-cycle figures from the
// virtual device's --timing file, for runs made elsewhere (the virtual
// machine's real drivers).

#include "Cycles.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: bench_cycles TIMING-FILE\n", stderr);
        return 2;
    }
    const bench::TCycleFigures F = bench::ReadCycles(argv[1]);
    if (F.Cycles.empty()) {
        std::fprintf(stderr, "bench_cycles: no echo cycles in %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu cycles | %s\n", F.Cycles.size(), bench::CycleRow(F).c_str());
    return 0;
}
