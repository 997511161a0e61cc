// The MT19937 generator with its 69069 seeding.

#include "run/MTRandomity.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// Pins the seeding and the tempering to fixed numbers, where the next test borrows our state and
// so says nothing of the seeding.
TEST(MTRandomTest, SeedOneGivesTheKnownSequence)
{
    MTSeed(1);
    const std::vector<std::uint32_t> Expected{3796174982U, 4182529786U, 2180050607U, 3809380472U,
                                              2960793660U};
    std::vector<std::uint32_t> Got;
    for (int I = 0; I < 5; ++I)
        Got.push_back(MTRandom());
    EXPECT_EQ(Got, Expected);
}

TEST(MTRandomTest, AgreesWithTheStandardEngineOverSeveralRegenerations)
{
    // The standard engine twists and tempers alike but seeds otherwise: give it our state.
    for (const std::uint32_t Seed : {1U, 4357U, 69112699U, 0xFFFFFFFFU}) {
        SCOPED_TRACE(Seed);
        MTSeed(Seed);
        std::ostringstream State;
        // libstdc++ reads an engine as its 624 state words and then its position. Position 624
        // means every word is used up, so the model's first draw regenerates the state.
        for (const std::uint32_t W : MTState)
            State << W << ' ';
        State << 624;
        std::mt19937 Model;
        std::istringstream(State.str()) >> Model;
        // 1873 draws: the state is regenerated at draws 1, 625, 1249 and 1873.
        for (int I = 1; I <= 3 * 624 + 1; ++I) {
            const std::uint32_t Ours = MTRandom();
            const std::uint32_t Theirs = static_cast<std::uint32_t>(Model());
            ASSERT_EQ(Ours, Theirs) << "output " << I;
        }
    }
}

// The seeding as described, written here on its own: word 0 the seed, each
// next word the last times 69069 (mod 2^32), the state handed to the
// standard engine; the two agree far into the sequence.
TEST(MTRandomTest, SeedingAgreesWithAnIndependentOneFarIntoTheSequence)
{
    for (const std::uint32_t Seed : {1U, 4357U, 69112699U, 4294967295U}) {
        SCOPED_TRACE(Seed);
        std::ostringstream State;
        std::uint32_t Word = Seed;
        for (int I = 0; I < 624; ++I, Word *= 69069U)
            State << Word << ' ';
        State << 624;
        std::mt19937 Model;
        std::istringstream(State.str()) >> Model;
        MTSeed(Seed);
        for (int I = 1; I <= 10000; ++I)
            ASSERT_EQ(MTRandom(), static_cast<std::uint32_t>(Model())) << "draw " << I;
    }
}

TEST(MTRandomTest, SeedZeroGivesZerosForever)
{
    // The seeding multiplies, so zero stays zero, and twisting and tempering zeros gives zeros.
    MTSeed(0);
    for (int I = 0; I < 2000; ++I)
        ASSERT_EQ(MTRandom(), 0U);
}

TEST(MTRandomTest, SeedsItselfFromTheClockOnTheFirstDraw)
{
    // The generator's state is global and earlier tests have seeded it, so the unseeded mark must
    // be put back by hand.
    MTIndex = MTN + 1; // as at process start
    MTState.fill(0);
    (void)MTRandom();
    EXPECT_EQ(MTIndex, 1);
    EXPECT_NE(MTState[1], 0U) << "the state was never seeded";
}

TEST(MTRandomTest, FirstDrawIsSeededFromTheClockAtThatMoment)
{
    using namespace std::chrono;
    MTIndex = MTN + 1;
    const auto Before = time_point_cast<milliseconds>(system_clock::now());
    const std::uint32_t First = MTRandom();
    const auto After = time_point_cast<milliseconds>(system_clock::now());
    bool Matched = false;
    // The draw read the clock at some millisecond from Before to After, so each one is tried as a
    // seed.
    for (auto When = Before; When <= After && !Matched; When += milliseconds{1}) {
        MTSeed(MTClockSeed(When));
        Matched = MTRandom() == First;
    }
    EXPECT_TRUE(Matched) << "the first draw matches no seed from the clock between " << MTClockSeed(Before)
                         << " and " << MTClockSeed(After);
}

TEST(MTRandomTest, ClockSeedIsTheMillisecondsSinceUtcMidnight)
{
    using namespace std::chrono;
    const auto Day = sys_days{year{2013} / June / 29};
    const auto Fix = Day + hours{19} + minutes{11} + seconds{52} + milliseconds{699};
    // 19:11:52 is second 69112 of the day, so the seed is 69112699.
    EXPECT_EQ(MTClockSeed(Fix), ((19U * 60 + 11) * 60 + 52) * 1000 + 699);
    EXPECT_EQ(MTClockSeed(Day), 0U);
    // Only the time of day counts: another date, the same seed.
    const auto Later = sys_days{year{2026} / December / 15} + (Fix - Day);
    EXPECT_EQ(MTClockSeed(Later), MTClockSeed(Fix));
    // The last millisecond of the day before is the top of the range, 86400000 - 1.
    EXPECT_EQ(MTClockSeed(Day - milliseconds{1}), 86399999U);
}

} // namespace
