#pragma once
// THistogram: latencies in a fixed number of buckets, so that a run of any
// length keeps the same memory. Buckets are 1% wide on a log scale from 1 µs
// to about 20 minutes; a percentile is the middle of its bucket (within half
// a percent) and its rank the one rule of base/Percentile.h, but for the last
// rank, which is the maximum; the maximum and the count are exact.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class THistogram {
public:
    void Add(double Milliseconds);

    [[nodiscard]] std::size_t Count() const { return FCount; }
    [[nodiscard]] double Max() const { return FMax; }
    // Fraction 0..1; 0 without values.
    [[nodiscard]] double Percentile(double Fraction) const;

    // Each bucket that holds a value: its lower edge in ms, and how many.
    struct TBucket {
        double From = 0;
        std::uint64_t Count = 0;
    };
    [[nodiscard]] std::vector<TBucket> Filled() const;

private:
    static constexpr std::size_t Buckets = 2100;
    std::array<std::uint64_t, Buckets> FBuckets{};
    std::size_t FCount = 0;
    double FMax = 0;
};
