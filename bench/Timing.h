#pragma once
// What the benchmarks time with: the monotonic clock, milliseconds, medians.

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

using TClock = std::chrono::steady_clock;

inline double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

inline double Median(std::vector<double> T)
{
    std::sort(T.begin(), T.end());
    return T[T.size() / 2];
}

} // namespace bench
