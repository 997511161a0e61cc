// What a bare-wire test makes of the bytes that came back: a table of wires
// that lose, change and add bytes, each held against the counts and the
// first fault's place.

#include "cable/StreamCheck.h"
#include "cable/BytePattern.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using cable::TBytePattern;
using cable::TStreamCheck;
using cable::TStreamCounts;
using K = cable::TStreamFault::TKind;

// The first Size bytes of the pattern, as a sender starting at offset 0 would put them on the
// wire.
std::vector<std::uint8_t> Stream(const TBytePattern& P, std::size_t Size)
{
    std::vector<std::uint8_t> Out(Size);
    P.Fill(0, Out.data(), Size);
    return Out;
}

struct TWireCase {
    const char* Name;
    int DataBits;
    std::size_t Sent;
    // What the wire does to the stream.
    std::function<void(std::vector<std::uint8_t>&)> Wire;
    // In the order Received, Good, Lost, Changed, Extra: {0, 0, 10, 1, 3} is ten lost, one changed
    // and three added.
    TStreamCounts Counts; // Received and Good are worked out below
    // Empty for a clean wire; FirstOffset is then not looked at.
    std::optional<K> First;
    std::uint64_t FirstOffset;
};

TEST(StreamCheck, CountsEachFaultAndPlacesTheFirst)
{
    // The makers return closures that outlive the call, so they capture the offsets and bytes by
    // value.
    const auto Drop = [](std::size_t At, std::size_t N) {
        return [=](std::vector<std::uint8_t>& S) { S.erase(S.begin() + At, S.begin() + At + N); };
    };
    // Flipping the lowest bit makes a different value that still fits the narrowest data bits, so
    // the byte is wrong but possible.
    const auto Flip = [](std::size_t At, std::size_t N) {
        return [=](std::vector<std::uint8_t>& S) {
            for (std::size_t I = At; I < At + N; ++I)
                S[I] ^= 0x01;
        };
    };
    const auto Add = [](std::size_t At, std::vector<std::uint8_t> Bytes) {
        return [=](std::vector<std::uint8_t>& S) { S.insert(S.begin() + At, Bytes.begin(), Bytes.end()); };
    };
    const std::vector<TWireCase> Cases{
        {"clean", 8, 20000, [](auto&) {}, {0, 0, 0, 0, 0}, std::nullopt, 0},
        {"one byte lost", 8, 20000, Drop(5000, 1), {0, 0, 1, 0, 0}, K::Lost, 5000},
        {"a buffer lost", 8, 20000, Drop(7000, 4095), {0, 0, 4095, 0, 0}, K::Lost, 7000},
        {"one byte changed", 8, 20000, Flip(123, 1), {0, 0, 0, 1, 0}, K::Changed, 123},
        {"three changed in a row", 7, 20000, Flip(9000, 3), {0, 0, 0, 3, 0}, K::Changed, 9000},
        {"one byte added", 8, 20000, Add(10000, {0x55}), {0, 0, 0, 0, 1}, K::Extra, 10000},
        {"a line of noise added",
         8,
         20000,
         Add(300, std::vector<std::uint8_t>(40, 0xFF)),
         {0, 0, 0, 0, 40},
         K::Extra,
         300},
        {"first byte lost", 8, 20000, Drop(0, 1), {0, 0, 1, 0, 0}, K::Lost, 0},
        {"last byte changed", 8, 20000, Flip(19999, 1), {0, 0, 0, 1, 0}, K::Changed, 19999},
        {"the tail lost", 8, 20000, Drop(15000, 5000), {0, 0, 5000, 0, 0}, K::Lost, 15000},
        {"five data bits, a byte lost", 5, 20000, Drop(4000, 1), {0, 0, 1, 0, 0}, K::Lost, 4000},
        {"three faults",
         8,
         30000,
         [&](auto& S) {
             // From the back to the front, so that each offset still means a place in the stream
             // as sent. Dropping at 12000 first would move the byte to be flipped at 25000. Here
             // 30000 - 10 + 3 = 29993 bytes come back, 29989 of them good.
             Flip(25000, 1)(S);
             Drop(12000, 10)(S);
             Add(2000, {1, 2, 3})(S);
         },
         {0, 0, 10, 1, 3},
         K::Extra,
         2000},
    };
    for (const TWireCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // One pattern both makes the stream and checks it: the checker works out what was sent and
        // is never handed the sent bytes.
        const TBytePattern P(42, C.DataBits, false);
        std::vector<std::uint8_t> Back = Stream(P, C.Sent);
        C.Wire(Back);
        TStreamCheck Check(P);
        // Delivered in uneven pieces, as reads return it.
        for (std::size_t At = 0; At < Back.size();) {
            // Sizes run from 1 to 700 and depend on At alone, so a failure repeats: 1 byte at 0,
            // then 220 at 1, then 100 at 221. The minimum stops the last piece at the end of the
            // data.
            const std::size_t N = std::min<std::size_t>(Back.size() - At, 1 + (At * 7919) % 700);
            Check.Take(Back.data() + At, N);
            At += N;
        }
        // A lost tail leaves no trace in the bytes received; the total sent is what shows it.
        Check.Finish(C.Sent);
        TStreamCounts Want = C.Counts;
        Want.Received = Back.size();
        // Each byte received is good, changed or extra, while a lost one never arrived and is not
        // subtracted. With 4095 of 20000 lost, 15905 are received and all are good.
        Want.Good = Back.size() - Want.Changed - Want.Extra;
        EXPECT_EQ(Check.Counts(), Want) << "lost " << Check.Counts().Lost << " changed "
                                        << Check.Counts().Changed << " extra " << Check.Counts().Extra;
        // Fatal on a mismatch, since the lines below dereference the fault whenever one is
        // expected.
        ASSERT_EQ(Check.FirstFault().has_value(), C.First.has_value());
        if (C.First) {
            EXPECT_EQ(Check.FirstFault()->Kind, *C.First);
            EXPECT_EQ(Check.FirstFault()->Offset, C.FirstOffset);
        }
    }
}

// A fault the next bytes place is judged as soon as they are in, not a
// buffer's worth later: the run need not wait for bytes that never come to
// learn what happened. Bytes that fit no reading are still held until the
// longest run of added bytes could have been seen.
TEST(StreamCheck, AFaultTheNextBytesPlaceIsJudgedAtOnce)
{
    struct TCase {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Wire;
        TStreamCounts Counts; // lost, changed, extra: judged before the end
    };
    const std::vector<TCase> Cases{
        {"one byte lost", [](auto& S) { S.erase(S.begin() + 4999); }, {0, 0, 1, 0, 0}},
        {"a run lost", [](auto& S) { S.erase(S.begin() + 4950, S.begin() + 4990); }, {0, 0, 40, 0, 0}},
        {"two bytes changed",
         [](auto& S) {
             S[4999] ^= 1;
             S[5000] ^= 1;
         },
         {0, 0, 0, 2, 0}},
        {"three bytes added",
         [](auto& S) {
             S.insert(S.begin() + 4999, {1, 2, 3});
         },
         {0, 0, 0, 0, 3}},
    };
    const TBytePattern P(42, 8, false);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::uint8_t> Back = Stream(P, 6000);
        C.Wire(Back);
        TStreamCheck Check(P);
        Check.SetSent(6000);
        // 100 bytes or so after the fault, far fewer than a buffer's worth.
        Check.Take(Back.data(), Back.size() - 900);
        TStreamCounts Seen = Check.Counts();
        Seen.Received = Seen.Good = 0;
        EXPECT_EQ(Seen, C.Counts) << "lost " << Seen.Lost << " changed " << Seen.Changed << " extra "
                                  << Seen.Extra;
        EXPECT_EQ(Check.Waiting(), 0U);
    }
    // Noise that no reading explains waits for more.
    std::vector<std::uint8_t> Back = Stream(P, 6000);
    for (std::size_t I = 4999; I < 5100; ++I)
        Back[I] = 0x55;
    TStreamCheck Check(P);
    Check.SetSent(6000);
    Check.Take(Back.data(), 5100);
    EXPECT_TRUE(Check.Counts().Clean());
    EXPECT_EQ(Check.Waiting(), 101U);
}

// A kernel that drops whole buffers loses more than the usual reach of a
// loss: the check finds where the pattern goes on within a few dozen bytes
// (which count as changed) and judges the rest good, as it is.
TEST(StreamCheck, ALossBeyondABufferIsFoundAndTheRestJudgedGood)
{
    const TBytePattern P(5, 8, false);
    std::vector<std::uint8_t> Back = Stream(P, 600000);
    Back.erase(Back.begin() + 100000, Back.begin() + 300000);
    TStreamCheck Check(P);
    Check.SetSent(600000);
    for (std::size_t At = 0; At < Back.size(); At += 4096)
        Check.Take(Back.data() + At, std::min<std::size_t>(4096, Back.size() - At));
    Check.Finish(600000);
    const TStreamCounts& C = Check.Counts();
    EXPECT_EQ(C.Lost, 200000U) << "changed " << C.Changed;
    EXPECT_LE(C.Changed, 64U);
    EXPECT_EQ(C.Good + C.Changed, Back.size());
    ASSERT_TRUE(Check.FirstFault());
    EXPECT_EQ(Check.FirstFault()->Offset, 100000U);
}

// A byte that came before its place in the pattern had gone out is no part
// of it: a far end that floods before anything is sent, or talks beyond
// what was sent, adds bytes; it changes none.
TEST(StreamCheck, BytesThatCameBeforeTheirPlaceWentOutAreExtra)
{
    const TBytePattern P(9, 8, false);
    const std::vector<std::uint8_t> All = Stream(P, 5000);
    const std::vector<std::uint8_t> Flood(1000, 'A');
    TStreamCheck Check(P);
    Check.SetSent(0);
    Check.Take(Flood.data(), Flood.size());
    EXPECT_EQ(Check.Counts(), (TStreamCounts{1000, 0, 0, 0, 1000}));
    // Then the stream, and in the same read as its last bytes, 50 more than was sent.
    Check.SetSent(4950);
    Check.Take(All.data(), 4900);
    std::vector<std::uint8_t> Tail(All.begin() + 4900, All.begin() + 4950);
    Tail.insert(Tail.end(), Flood.begin(), Flood.begin() + 50);
    Check.Take(Tail.data(), Tail.size());
    Check.SetSent(5000);
    Check.Take(All.data() + 4950, 50);
    Check.Finish(5000);
    EXPECT_EQ(Check.Counts(), (TStreamCounts{6050, 5000, 0, 0, 1050}));
    ASSERT_TRUE(Check.FirstFault());
    EXPECT_EQ(Check.FirstFault()->Kind, K::Extra);
    EXPECT_EQ(Check.FirstFault()->Offset, 0U);
}

TEST(StreamCheck, NothingBackIsAllLostAndGarbageIsAllChanged)
{
    const TBytePattern P(7, 8, false);
    TStreamCheck Silent(P);
    // No Take at all: Finish alone must account for the whole stream.
    Silent.Finish(1000);
    EXPECT_EQ(Silent.Counts(), (TStreamCounts{0, 0, 1000, 0, 0}));

    // A wire at the wrong rate: the same count of bytes, none of them right.
    std::vector<std::uint8_t> Noise = Stream(TBytePattern(8, 8, false), 5000);
    TStreamCheck Garbled(P);
    Garbled.Take(Noise.data(), Noise.size());
    Garbled.Finish(5000);
    EXPECT_EQ(Garbled.Counts().Good + Garbled.Counts().Changed + Garbled.Counts().Extra, 5000U);
    // Two unrelated streams agree by chance in about one byte of 256, some 20 in 5000, so a few
    // may count as good. The bound leaves room for just under 100.
    EXPECT_GT(Garbled.Counts().Changed, 4900U)
        << "good " << Garbled.Counts().Good << " lost " << Garbled.Counts().Lost << " extra "
        << Garbled.Counts().Extra;
}

// A device that went away mid-stream: the bytes that came before are judged
// (a change just before the break included), the ones that never came are
// no fault of the wire, and the stream after is judged from where it went on.
TEST(StreamCheck, AResyncJudgesWhatCameAndGoesOnFromTheOffsetGiven)
{
    const TBytePattern P(11, 8, false);
    const std::vector<std::uint8_t> All = Stream(P, 20000);
    std::vector<std::uint8_t> Before(All.begin(), All.begin() + 9000);
    Before[8990] = static_cast<std::uint8_t>(Before[8990] ^ 0x04);
    std::vector<std::uint8_t> After(All.begin() + 12000, All.end());
    After.erase(After.begin() + 3000); // pattern offset 15000

    TStreamCheck Check(P);
    Check.SetSent(12000);
    Check.Take(Before.data(), Before.size());
    EXPECT_EQ(Check.Resync(12000), 3000U);
    EXPECT_EQ(Check.Reached(), 12000U);
    Check.SetSent(20000);
    for (std::size_t At = 0; At < After.size(); At += 512)
        Check.Take(After.data() + At, std::min<std::size_t>(512, After.size() - At));
    Check.Finish(20000);
    EXPECT_EQ(Check.Counts(), (TStreamCounts{9000 + 7999, 9000 + 7999 - 1, 1, 1, 0}));
    ASSERT_EQ(Check.Marks().size(), 2U);
    EXPECT_EQ(Check.Marks()[0].Kind, K::Changed);
    EXPECT_EQ(Check.Marks()[0].Offset, 8990U);
    EXPECT_EQ(Check.Marks()[1].Kind, K::Lost);
    EXPECT_EQ(Check.Marks()[1].Offset, 15000U);
}

TEST(StreamCheck, TheFirstFaultKeepsTheBytesAroundIt)
{
    const TBytePattern P(3, 8, false);
    std::vector<std::uint8_t> Back = Stream(P, 100);
    Back[50] = static_cast<std::uint8_t>(Back[50] ^ 0x80);
    TStreamCheck Check(P);
    Check.Take(Back.data(), Back.size());
    Check.Finish(100);
    ASSERT_TRUE(Check.FirstFault());
    const auto& F = *Check.FirstFault();
    // The excerpt starts 8 bytes before the fault: 50 - 8 = 42, and its 16 bytes run to 57 with
    // the fault at index 8. Both sides start alike because nothing was lost or added before it.
    EXPECT_EQ(F.SentFrom, 42U);
    EXPECT_EQ(F.ReceivedFrom, 42U);
    ASSERT_EQ(F.Sent.size(), 16U);
    ASSERT_EQ(F.Received.size(), 16U);
    for (std::size_t I = 0; I < 16; ++I) {
        EXPECT_EQ(F.Sent[I], P.At(42 + I));
        EXPECT_EQ(F.Received[I], Back[42 + I]);
    }
}

TEST(BytePattern, FitsTheDataBitsAndKeepsClearOfXonXoff)
{
    for (int Bits = 5; Bits <= 8; ++Bits) {
        const TBytePattern P(99, Bits, true);
        const auto S = Stream(P, 50000);
        // Counts how often each value turns up. The two values expected to stay at zero are 0x11
        // and 0x13, which lie below 32 and so are in range even at five data bits. 50000 bytes
        // give each other value close to 200 turns at eight bits, so none should be missing by
        // chance.
        std::vector<int> Seen(256);
        for (const std::uint8_t B : S) {
            ASSERT_LT(B, 1U << Bits);
            ASSERT_NE(B, 0x11);
            ASSERT_NE(B, 0x13);
            ++Seen[B];
        }
        // Every other value turns up: the pattern is not stuck on a few.
        EXPECT_EQ(std::count(Seen.begin(), Seen.begin() + (1 << Bits), 0), 2);
        // At and Fill agree, at any offset.
        for (const std::uint64_t O : {0ULL, 7ULL, 8ULL, 12345ULL})
            EXPECT_EQ(P.At(O), S[O]);
    }
    // The first argument must matter: streams that came out alike could not tell one run's bytes
    // from another's.
    EXPECT_NE(Stream(TBytePattern(1, 8, false), 64), Stream(TBytePattern(2, 8, false), 64));
}

// Fill gives what At gives, byte for byte, from any offset and for any
// length: every data size, with and without XON/XOFF kept clear (the 8-bit
// stream without it takes whole words at a time).
TEST(BytePattern, FillIsAtByteForByteInEveryShape)
{
    for (int Bits = 5; Bits <= 8; ++Bits) {
        for (const bool Avoid : {false, true}) {
            SCOPED_TRACE(std::to_string(Bits) + (Avoid ? " bits, XON/XOFF kept clear" : " bits"));
            const TBytePattern P(0x5EED, Bits, Avoid);
            for (const auto& [Offset, Size] : {std::pair<std::uint64_t, std::size_t>{0, 64},
                                               {3, 100},
                                               {8, 8},
                                               {13, 1},
                                               {1000001, 37},
                                               {5, 4096}}) {
                std::vector<std::uint8_t> Out(Size);
                P.Fill(Offset, Out.data(), Size);
                for (std::size_t I = 0; I < Size; ++I)
                    ASSERT_EQ(Out[I], P.At(Offset + I)) << "offset " << Offset + I;
            }
        }
    }
}

} // namespace
