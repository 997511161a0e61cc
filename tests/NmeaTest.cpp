// The recorded pair and the live clock's stamp on it: shared code, run on
// Linux and under Wine alike.

#include "run/NmeaClock.h"
#include "run/PairSentences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// Checks that the recorded GGA and RMC sentences are well formed and that StampedAt puts a given
// moment into them. The checksum is the XOR of the characters between the dollar sign and the
// star, computed here independently of the code under test. It relies on a star being present, so
// the table test asserts the star's place before calling it.
unsigned Checksum(const std::string& Sentence)
{
    unsigned Sum = 0;
    for (std::size_t I = 1; I < Sentence.find('*'); ++I)
        Sum ^= static_cast<unsigned char>(Sentence[I]);
    return Sum;
}

TEST(PairSentencesTest, EverySentenceIsWholeWithItsChecksum)
{
    for (const auto* Table : {&GGASentences, &RMCSentences}) {
        for (const std::string& S : *Table) {
            SCOPED_TRACE(S);
            // Six is the shortest possible form, and it keeps the size() - 5 below from wrapping
            // round.
            ASSERT_GE(S.size(), 6U);
            EXPECT_EQ(S.front(), '$');
            EXPECT_EQ(S.substr(S.size() - 2), "\r\n");
            const std::size_t Star = S.find('*');
            ASSERT_EQ(Star, S.size() - 5);
            const std::string Hex = S.substr(Star + 1, 2);
            EXPECT_EQ(Hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            EXPECT_EQ(std::stoul(Hex, nullptr, 16), Checksum(S));
        }
    }
    EXPECT_EQ(GGASentences[0],
              "$GPGGA,191152.699,4044.36632,N,07400.10986,W,1,12,0.70,00021.9,M,-034.2,M,,*62\r\n");
    EXPECT_EQ(RMCSentences[0],
              "$GPRMC,191152.699,A,4044.36632,N,07400.10986,W,006.8,116.0,290613,,,A*71\r\n");
    EXPECT_EQ(GGASentences[0].size(), 80U);
    EXPECT_EQ(RMCSentences[0].size(), 74U);
    // The tables run from newest to oldest: entry 15 is stamped 191137.699, 15 seconds before
    // entry 0 at 191152.699.
    EXPECT_EQ(GGASentences[15],
              "$GPGGA,191137.699,4044.36988,N,07400.11880,W,1,10,1.12,00022.3,M,-034.2,M,,*67\r\n");
    EXPECT_EQ(RMCSentences[15],
              "$GPRMC,191137.699,A,4044.36988,N,07400.11880,W,000.0,121.0,290613,,,A*70\r\n");
}

// A live clock: the UTC time into GGA and RMC, the date into RMC, the checksum anew.
TEST(NmeaClockTest, StampsTimeAndDateAndMakesTheChecksumAnew)
{
    const std::chrono::system_clock::time_point At{
        std::chrono::milliseconds(1797488473045)}; // 2026-12-17 06:21:13.045
    EXPECT_EQ(StampedAt(GGASentences[0], At),
              "$GPGGA,062113.045,4044.36632,N,07400.10986,W,1,12,0.70,00021.9,M,-034.2,M,,*6D\r\n");
    EXPECT_EQ(StampedAt(RMCSentences[0], At),
              "$GPRMC,062113.045,A,4044.36632,N,07400.10986,W,006.8,116.0,171226,,,A*70\r\n");
    // Input that cannot be stamped comes back unchanged: another sentence type, plain text, an RMC
    // with too few fields, and nothing at all.
    for (const std::string Other : {"$GPGSV,3,1,12*7A\r\n", "no sentence", "$GPRMC,1,A*00\r\n", ""})
        EXPECT_EQ(StampedAt(Other, At), Other);
}

} // namespace
