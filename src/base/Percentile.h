#pragma once
// The one percentile rule of every report: nearest rank. The p-th percentile
// of N values is the smallest value at or below which at least p of them
// fall, the value of rank ceil(p N) (counted from 1) in sorted order, so that
// every figure is one that was measured.

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace base {

// The rank (1..Count) of the Share-th percentile of Count values; 0 for none.
inline std::size_t PercentileRank(double Share, std::size_t Count)
{
    if (Count == 0)
        return 0;
    const auto Rank = static_cast<std::size_t>(std::ceil(Share * static_cast<double>(Count)));
    return std::clamp<std::size_t>(Rank, 1, Count);
}

} // namespace base
