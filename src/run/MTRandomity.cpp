/*
 * Draws come from a block of 624 words that is rebuilt in place whenever it is used up, each word
 * being scrambled by shifts and masks on its way out. MTSeed fills the block and marks it used up,
 * so the next draw regenerates before it returns anything. A draw made before any seeding takes
 * its seed from the clock first.
 */
#include "MTRandomity.h"

std::array<std::uint32_t, MTN> MTState{};
int MTIndex = MTN + 1;

namespace {

constexpr int MTM = 397;
constexpr std::uint32_t MatrixA = 0x9908B0DFU;
constexpr std::uint32_t UpperMask = 0x80000000U;
constexpr std::uint32_t LowerMask = 0x7FFFFFFFU;

std::uint32_t Twist(std::uint32_t Far, std::uint32_t Upper, std::uint32_t Lower)
{
    const std::uint32_t Y = (Upper & UpperMask) | (Lower & LowerMask);
    return Far ^ (Y >> 1U) ^ ((Y & 1U) != 0 ? MatrixA : 0U);
}

void Regenerate()
{
    int K = 0;
    // The first 227 words (624 - 397) mix in words not yet renewed; the next loop wraps round to
    // renewed ones, so the order must stay.
    for (; K < MTN - MTM; ++K)
        MTState[K] = Twist(MTState[K + MTM], MTState[K], MTState[K + 1]);
    for (; K < MTN - 1; ++K)
        MTState[K] = Twist(MTState[K + MTM - MTN], MTState[K], MTState[K + 1]);
    MTState[MTN - 1] = Twist(MTState[MTM - 1], MTState[MTN - 1], MTState[0]);
}

} // namespace

void MTSeed(std::uint32_t Seed)
{
    MTState[0] = Seed;
    for (int I = 1; I < MTN; ++I)
        MTState[I] = MTState[I - 1] * 69069U;
    MTIndex = MTN;
}

std::uint32_t MTClockSeed(std::chrono::system_clock::time_point When)
{
    using namespace std::chrono;
    // system_clock counts UTC days of exactly 86400 s, so the remainder is the time of day.
    const auto SinceEpoch = duration_cast<milliseconds>(When.time_since_epoch());
    constexpr std::int64_t Day = 24LL * 60 * 60 * 1000;
    // A moment before 1970 leaves a negative remainder: -1 ms becomes 86399999.
    const std::int64_t OfDay = ((SinceEpoch.count() % Day) + Day) % Day;
    return static_cast<std::uint32_t>(OfDay);
}

void MTSeedFromClock() { MTSeed(MTClockSeed(std::chrono::system_clock::now())); }

std::uint32_t MTRandom()
{
    if (MTIndex >= MTN) {
        if (MTIndex == MTN + 1)
            MTSeedFromClock();
        Regenerate();
        MTIndex = 0;
    }
    std::uint32_t Y = MTState[MTIndex];
    ++MTIndex;
    Y ^= Y >> 11U;
    Y ^= (Y << 7U) & 0x9D2C5680U;
    Y ^= (Y << 15U) & 0xEFC60000U;
    Y ^= Y >> 18U;
    return Y;
}
