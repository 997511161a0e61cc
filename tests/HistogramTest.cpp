// The latency histogram: percentiles by the one nearest-rank rule within
// half a percent of the exact value, the count and the maximum exact, and
// the filled buckets adding up to the count, whatever the range of values.

#include "cli/Histogram.h"
#include "base/Percentile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

std::uint64_t Filled(const THistogram& H)
{
    std::uint64_t N = 0;
    for (const THistogram::TBucket& B : H.Filled())
        N += B.Count;
    return N;
}

TEST(Histogram, PercentilesFallWithinHalfAPercentOfTheNearestRank)
{
    THistogram H;
    std::vector<double> Values;
    // 0.05 ms to 50 s: what a fast device and a dead one give.
    for (int I = 1; I <= 1000; ++I)
        Values.push_back(0.05 * std::pow(1.0069, I * 1.0) * I);
    std::reverse(Values.begin(), Values.end()); // the order they came in does not matter
    for (const double V : Values)
        H.Add(V);
    std::sort(Values.begin(), Values.end());
    EXPECT_EQ(H.Count(), Values.size());
    EXPECT_DOUBLE_EQ(H.Max(), Values.back());
    for (const double P : {0.01, 0.5, 0.9, 0.99, 0.999, 1.0}) {
        // Nearest rank: the smallest value with at least P of all at or below it.
        const auto Rank = static_cast<std::size_t>(std::ceil(P * static_cast<double>(Values.size())));
        const double Exact = Values[Rank - 1];
        EXPECT_NEAR(H.Percentile(P), Exact, Exact * 0.005) << "p" << P * 100;
    }
    EXPECT_EQ(Filled(H), H.Count());
}

TEST(Histogram, EdgesOfTheRangeAreKeptAndNoneIsNothing)
{
    THistogram Empty;
    EXPECT_EQ(Empty.Percentile(0.5), 0);
    EXPECT_TRUE(Empty.Filled().empty());

    THistogram H;
    for (const double V : {0.0, 0.0004, 5e7, 3.0, 3.0})
        H.Add(V);
    EXPECT_EQ(H.Count(), 5U);
    EXPECT_DOUBLE_EQ(H.Max(), 5e7) << "beyond the last bucket, the maximum is still exact";
    EXPECT_EQ(Filled(H), 5U);
    EXPECT_LT(H.Percentile(0.2), 0.0011) << "below a microsecond falls in the first bucket";
    EXPECT_NEAR(H.Percentile(0.6), 3.0, 0.015);
    EXPECT_DOUBLE_EQ(H.Percentile(1.0), 5e7) << "the last rank is the maximum, exact";
}

// Nearest rank where p N is not whole: the rank rounds up, never down.
TEST(Histogram, RanksRoundUpWherePTimesNIsNotWhole)
{
    struct TCase {
        double Share;
        std::size_t Count;
        std::size_t Rank;
    };
    for (const TCase& C : {TCase{0.5, 3, 2}, TCase{0.9, 3, 3}, TCase{0.99, 3, 3}, TCase{0.5, 5, 3},
                           TCase{0.21, 5, 2}, TCase{0.9, 7, 7}, TCase{0.99, 150, 149}, TCase{0.5, 1, 1},
                           TCase{0.2, 5, 1}, TCase{1.0, 4, 4}, TCase{0.5, 0, 0}}) {
        SCOPED_TRACE(std::to_string(C.Share) + " of " + std::to_string(C.Count));
        EXPECT_EQ(base::PercentileRank(C.Share, C.Count), C.Rank);
    }
    THistogram H;
    for (const double V : {10.0, 20.0, 30.0})
        H.Add(V);
    EXPECT_NEAR(H.Percentile(0.5), 20.0, 0.1);
    EXPECT_NEAR(H.Percentile(0.9), 30.0, 0.15);
    EXPECT_NEAR(H.Percentile(0.99), 30.0, 0.15);
}

} // namespace
