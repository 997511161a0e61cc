#pragma once
// Unit MTRandomity: the MT19937 Mersenne Twister in its 1998 form, seeded by
// the linear-congruential rule with multiplier 69069, and seeding itself from
// the UTC time of day on the first draw. One generator per process; not
// thread-safe (all draws happen on the user-interface thread).

#include <array>
#include <chrono>
#include <cstdint>

inline constexpr int MTN = 624;

// Index 625 means never seeded; 624 means regenerate before the next draw.
extern std::array<std::uint32_t, MTN> MTState;
extern int MTIndex;

void MTSeed(std::uint32_t Seed);
// Milliseconds since UTC midnight (the date is not used).
void MTSeedFromClock();
std::uint32_t MTRandom();

// The seed MTSeedFromClock takes from the moment When: milliseconds since UTC midnight.
std::uint32_t MTClockSeed(std::chrono::system_clock::time_point When);
