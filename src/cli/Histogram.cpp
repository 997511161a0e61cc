/*
 * Each latency is counted in the bucket its logarithm gives, and a percentile is read back by
 * adding up the counts from the lowest bucket until the wanted rank is reached.
 */
#include "Histogram.h"

#include "base/Percentile.h"

#include <algorithm>
#include <cmath>

namespace {

const double Step = std::log(1.01);

std::size_t BucketOf(double Milliseconds, std::size_t Buckets)
{
    const double Micro = Milliseconds * 1000.0;
    // Written as a negation so that NaN goes to bucket 0 too, along with zero and negative values,
    // and never reaches the cast.
    if (!(Micro > 1.0))
        return 0;
    // 1 ms is 1000 µs: ln 1000 / ln 1.01 is about 694.2, so bucket 694.
    const auto At = static_cast<std::size_t>(std::log(Micro) / Step);
    return std::min(At, Buckets - 1);
}

} // namespace

void THistogram::Add(double Milliseconds)
{
    ++FBuckets[BucketOf(Milliseconds, Buckets)];
    ++FCount;
    FMax = std::max(FMax, Milliseconds);
}

double THistogram::Percentile(double Fraction) const
{
    if (FCount == 0)
        return 0;
    const std::uint64_t Rank = base::PercentileRank(Fraction, FCount);
    // The last rank is the largest value, kept exact: beyond the buckets too.
    if (Rank == FCount)
        return FMax;
    std::uint64_t Seen = 0;
    for (std::size_t I = 0; I < Buckets; ++I) {
        Seen += FBuckets[I];
        if (Seen >= Rank) {
            // Half a step up is the bucket's middle: about 1.0028 ms for bucket 694. If every
            // value was 1 ms, the cap brings that back to 1.
            const double Middle = std::exp((static_cast<double>(I) + 0.5) * Step) / 1000.0;
            return std::min(Middle, FMax);
        }
    }
    return FMax;
}

std::vector<THistogram::TBucket> THistogram::Filled() const
{
    std::vector<TBucket> Out;
    for (std::size_t I = 0; I < Buckets; ++I)
        if (FBuckets[I] > 0)
            Out.push_back({I == 0 ? 0.0 : std::exp(static_cast<double>(I) * Step) / 1000.0, FBuckets[I]});
    return Out;
}
