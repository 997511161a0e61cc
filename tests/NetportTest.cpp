// The network ports' protocol as a client speaks it: telnet's framing read
// from pieces of any size, option negotiation that cannot loop and answers a
// storm only so often, and RFC 2217's requests and answers byte for byte.

#include "netport/ComPort.h"
#include "netport/NetAddress.h"
#include "netport/Options.h"
#include "netport/Telnet.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace telnet = netport::telnet;
namespace comport = netport::comport;
using telnet::TEvent;
using K = TEvent::TKind;

// Takes ints so that bytes above 127 can be listed without casts, and appends one at a time so
// that zero bytes are kept where a C string would end.
std::string Bytes(std::initializer_list<int> Values)
{
    std::string Out;
    for (const int V : Values)
        Out += static_cast<char>(V);
    return Out;
}

struct TRead {
    std::string Data;
    std::vector<TEvent> Events;
};

// What a reader makes of Stream given in pieces of Piece bytes (0: all at once).
TRead Read(const std::string& Stream, std::size_t Piece)
{
    // One reader for all the pieces: whatever it is in the middle of when a piece ends, it has to
    // remember until the next Feed.
    telnet::TReader Reader;
    TRead R;
    const auto* P = reinterpret_cast<const std::uint8_t*>(Stream.data());
    // For an empty Stream this step would be 0, but the loop below is then never entered.
    const std::size_t Step = Piece == 0 ? Stream.size() : Piece;
    // The last piece may be shorter: 8 bytes in pieces of 3 are fed as 3, 3 and 2.
    for (std::size_t At = 0; At < Stream.size(); At += Step)
        Reader.Feed(P + At, std::min(Step, Stream.size() - At), R.Data, R.Events);
    return R;
}

TEST(Telnet, ReadsDataCommandsAndSubnegotiationsFromPiecesOfAnySize)
{
    struct TCase {
        const char* Name;
        std::string Stream;
        std::string Data;
        std::vector<TEvent> Events;
    };
    // 40 bytes over the reader's limit, so the last row can check that the first MaxSub bytes are
    // kept, that the event's last field is true to tell of the cut, and that the 's' after the end
    // is read as data again.
    const std::string Long(telnet::TReader::MaxSub + 40, 'x');
    const std::vector<TCase> Cases{
        {"plain data", "hello", "hello", {}},
        {"a doubled IAC is one data byte", Bytes({'a', 255, 255, 'b'}), Bytes({'a', 255, 'b'}), {}},
        {"negotiations between data bytes",
         Bytes({'a', 255, 253, 44, 'b', 255, 252, 1}),
         "ab",
         {{K::Negotiation, telnet::Do, 44, {}, false}, {K::Negotiation, telnet::Wont, 1, {}, false}}},
        {"a command", Bytes({255, 241, 'z'}), "z", {{K::Command, 241, 0, {}, false}}},
        {"a subnegotiation, IAC doubled in it",
         Bytes({255, 250, 44, 101, 0, 255, 255, 0, 0, 255, 240, 'q'}),
         "q",
         {{K::Subnegotiation, telnet::Sb, 44, Bytes({101, 0, 255, 0, 0}), false}}},
        {"a subnegotiation that forgot SE ends at the next command",
         Bytes({255, 250, 44, 103, 3, 255, 251, 3, 'r'}),
         "r",
         {{K::Subnegotiation, telnet::Sb, 44, Bytes({103, 3}), false},
          {K::Negotiation, telnet::Will, 3, {}, false}}},
        {"an endless subnegotiation keeps its first bytes",
         Bytes({255, 250, 44}) + Long + Bytes({255, 240}) + "s",
         "s",
         {{K::Subnegotiation, telnet::Sb, 44, Long.substr(0, telnet::TReader::MaxSub), true}}},
    };
    for (const TCase& C : Cases) {
        // Pieces of 1 part every IAC from the byte after it; 2, 3 and 7 move the cuts to other
        // places. The result must be the same for all of them.
        for (const std::size_t Piece : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(std::string(C.Name) + ", pieces of " + std::to_string(Piece));
            const TRead R = Read(C.Stream, Piece);
            EXPECT_EQ(R.Data, C.Data);
            EXPECT_EQ(R.Events, C.Events);
        }
    }
}

TEST(Telnet, WhatIsWrittenIsReadBackWhateverItHolds)
{
    // A fixed seed, so a failure comes back with the same payload on the next run.
    std::mt19937 Random(2217);
    std::string Payload;
    // Every third byte is 255, 67 of the 200, far more than chance would give, because that is the
    // byte that has to be doubled.
    for (int I = 0; I < 200; ++I)
        Payload += static_cast<char>(I % 3 == 0 ? 255 : Random() & 0xFF);
    // The subnegotiation is handed the payload as it is, 255s included, so the doubling inside it
    // is Subnegotiation's own work. The second payload shows that the reader is back to plain data
    // after both commands.
    const std::string Stream = telnet::Escaped(Payload)
                             + telnet::Subnegotiation(telnet::ComPortOption, Payload.substr(0, 100))
                             + telnet::Negotiation(telnet::Will, telnet::Binary) + telnet::Escaped(Payload);
    const TRead R = Read(Stream, 5);
    EXPECT_EQ(R.Data, Payload + Payload);
    // ASSERT, since the next lines index both events.
    ASSERT_EQ(R.Events.size(), 2U);
    EXPECT_EQ(R.Events[0].Data, Payload.substr(0, 100));
    EXPECT_EQ(R.Events[1], (TEvent{K::Negotiation, telnet::Will, telnet::Binary, {}, false}));
}

// The first list is what this side offers to do, the second what it asks of the server. The test
// is one conversation: each step relies on the state the steps before it left.
TEST(TelnetOptions, AgreesWhatItWantsRefusesTheRestAndNeverLoops)
{
    telnet::TOptions O({telnet::Binary, telnet::ComPortOption}, {telnet::Binary, telnet::SuppressGoAhead});
    // WILL 0, DO 0, DO 3, WILL 44: an offer for each option of the first list and a request for
    // each of the second, in order of option number.
    EXPECT_EQ(O.Start(), Bytes({255, 251, 0, 255, 253, 0, 255, 253, 3, 255, 251, 44}));
    EXPECT_TRUE(O.Pending());
    // The server agrees: nothing to answer.
    for (const auto& [Verb, Option] : {std::pair{telnet::Do, telnet::Binary},
                                       {telnet::Will, telnet::Binary},
                                       {telnet::Will, telnet::SuppressGoAhead},
                                       {telnet::Do, telnet::ComPortOption}})
        EXPECT_EQ(O.Take(Verb, Option), "");
    // Four requests went out and four answers came, so nothing is left to wait for.
    EXPECT_FALSE(O.Pending());
    EXPECT_TRUE(O.Ours(telnet::ComPortOption));
    EXPECT_TRUE(O.Theirs(telnet::Binary));
    EXPECT_FALSE(O.Ours(telnet::SuppressGoAhead)) << "asked of the server, not offered";
    // Asked again for what holds: no answer, so no loop.
    EXPECT_EQ(O.Take(telnet::Will, telnet::Binary), "");
    // Echo is not wanted either way.
    EXPECT_EQ(O.Take(telnet::Do, 1), Bytes({255, 252, 1}));
    // Each refusal mirrors the verb: DO is answered with WONT (252), WILL with DONT (254).
    EXPECT_EQ(O.Take(telnet::Will, 1), Bytes({255, 254, 1}));
    // A server that goes on asking is answered a few times, then no more.
    std::string Answers;
    for (int I = 0; I < 1000; ++I)
        Answers += O.Take(telnet::Do, 1);
    // Three more refusals of 3 bytes each make 9 bytes; the other 1000 - 3 = 997 requests are
    // dropped and counted.
    EXPECT_EQ(Answers.size(), 3U * 3);
    EXPECT_EQ(O.Ignored(), 997U);
    std::uint8_t Which = 0;
    // Refused speaks of what the server turned down. The refusals so far were all this side's, so
    // it stays false.
    EXPECT_FALSE(O.Refused(Which));
    // The server withdraws the binary mode: it is off, and said so back.
    EXPECT_EQ(O.Take(telnet::Wont, telnet::Binary), Bytes({255, 254, 0}));
    EXPECT_FALSE(O.Theirs(telnet::Binary));
}

// The DONT is the server's answer to the offer Start made, so it is not answered in turn; it is
// remembered, and Refused then gives the option's number.
TEST(TelnetOptions, AServerThatRefusesComPortOptionIsKnown)
{
    telnet::TOptions O({telnet::ComPortOption}, {});
    O.Start();
    EXPECT_EQ(O.Take(telnet::Dont, telnet::ComPortOption), "");
    EXPECT_FALSE(O.Ours(telnet::ComPortOption));
    std::uint8_t Which = 0;
    ASSERT_TRUE(O.Refused(Which));
    EXPECT_EQ(Which, telnet::ComPortOption);
}

TEST(ComPort, RequestsAndAnswersByteForByte)
{
    // The rate goes as four bytes, highest first, after the command's code: 115200 is 0x0001C200.
    EXPECT_EQ(comport::BaudRequest(115200), Bytes({1, 0x00, 0x01, 0xC2, 0x00}));
    EXPECT_EQ(comport::Request(comport::TCommand::SetDataSize, 7), Bytes({2, 7}));
    EXPECT_EQ(comport::Request(comport::TCommand::PurgeData, 3), Bytes({12, 3}));

    // A server answers with the command's code plus 100, so 101 is the answer to SetBaudRate (1),
    // and 0x000E1000 is 921600.
    const auto Baud = comport::ReplyOf(Bytes({101, 0x00, 0x0E, 0x10, 0x00}));
    ASSERT_TRUE(Baud);
    EXPECT_EQ(Baud->Command, comport::TCommand::SetBaudRate);
    EXPECT_EQ(Baud->Value, 921600U);
    const auto Parity = comport::ReplyOf(Bytes({103, 3}));
    ASSERT_TRUE(Parity);
    EXPECT_EQ(comport::ParityOf(Parity->Value), serial::TParity::Even);
    // The signature is the one answer here whose content is words, so it is taken from Text and
    // not from Value.
    const auto Signature = comport::ReplyOf(Bytes({100}) + "ser2net");
    ASSERT_TRUE(Signature);
    EXPECT_EQ(Signature->Text, "ser2net");
    // In turn: a client's code and not a server's, a rate of two bytes where four are due, a
    // parity with no value, a parity with two, an unknown code, and nothing at all.
    for (const std::string& Bad : {Bytes({1, 0, 0, 0x25, 0x80}), Bytes({101, 0, 0}), Bytes({103}),
                                   Bytes({103, 1, 1}), Bytes({113, 1}), std::string()})
        EXPECT_FALSE(comport::ReplyOf(Bad)) << "not a server's answer a client can take";

    // There and back for each parity, so the two mappings cannot drift apart; the Even check above
    // also ties one of them to its number on the wire.
    for (const serial::TParity P : {serial::TParity::None, serial::TParity::Odd, serial::TParity::Even,
                                    serial::TParity::Mark, serial::TParity::Space})
        EXPECT_EQ(comport::ParityOf(comport::ParityCode(P)), P);
    for (const serial::TStopBits S : {serial::TStopBits::One, serial::TStopBits::Two})
        EXPECT_EQ(comport::StopOf(comport::StopCode(S)), S);
    EXPECT_FALSE(comport::StopOf(3)) << "one and a half stop bits";

    // The high four bits are the lines' states, 0x80 for DCD and 0x10 for CTS. 0x01 only says that
    // CTS changed, and must not be taken for a line that is on.
    const comport::TModemState M = comport::ModemStateOf(0x80 | 0x10 | 0x01);
    EXPECT_TRUE(M.Dcd && M.Cts);
    EXPECT_FALSE(M.Ri || M.Dsr);
    const comport::TLineState L = comport::LineStateOf(0x10 | 0x02);
    EXPECT_TRUE(L.Break && L.Overrun);
    EXPECT_FALSE(L.Frame || L.Parity);
}

TEST(NetAddress, TakesTheNamesOfNetworkPortsAndRefusesTheRest)
{
    using A = netport::TNetAddress;
    struct TCase {
        const char* Text;
        std::optional<A> Address;
    };
    // Ports run from 1 to 65535, digits only, and must be given. The brackets of an IPv6 address
    // are needed to tell its colons from the port's, and are not kept: "[::1]" becomes "::1".
    const std::vector<TCase> Cases{
        {"rfc2217://127.0.0.1:2217", A{A::TKind::Rfc2217, "127.0.0.1", 2217}},
        {"tcp://rack-7.lab:4001", A{A::TKind::Tcp, "rack-7.lab", 4001}},
        {"rfc2217://[::1]:65535", A{A::TKind::Rfc2217, "::1", 65535}},
        {"rfc2217://host", std::nullopt},
        {"rfc2217://:2217", std::nullopt},
        {"tcp://host:0", std::nullopt},
        {"tcp://host:65536", std::nullopt},
        {"tcp://host:22x", std::nullopt},
        {"tcp://host:-1", std::nullopt},
        {"rfc2217://[::1:2217", std::nullopt},
        {"rfc2217://a b:2217", std::nullopt},
        {"rfc2217://$(reboot):2217", std::nullopt},
        {"telnet://host:23", std::nullopt},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::string Why;
        const std::optional<A> Got = netport::NetAddressOf(C.Text, Why);
        EXPECT_EQ(Got, C.Address) << Why;
        // A reason is given exactly when there is no address, so a caller always has something to
        // show for a refusal.
        EXPECT_EQ(Why.empty(), C.Address.has_value());
    }
    EXPECT_TRUE(netport::IsNetworkPort("tcp://x"));
    EXPECT_FALSE(netport::IsNetworkPort("/dev/ttyS0"));
}

// --pair's OUT:IN, where a network port's own colons do not split it.
TEST(NetAddress, APairSplitsBetweenItsPortsNotInsideThem)
{
    using P = std::pair<std::string, std::string>;
    struct TCase {
        const char* Text;
        std::optional<P> Pair;
    };
    const std::vector<TCase> Cases{
        {"9:7", P{"9", "7"}},
        {"/dev/ttyS0:/dev/ttyS1", P{"/dev/ttyS0", "/dev/ttyS1"}},
        {"rfc2217://h:4001:7", P{"rfc2217://h:4001", "7"}},
        {"9:tcp://h:4002", P{"9", "tcp://h:4002"}},
        {"rfc2217://[::1]:4001:rfc2217://[::1]:4002", P{"rfc2217://[::1]:4001", "rfc2217://[::1]:4002"}},
        {"9", std::nullopt},
        {"9:", std::nullopt},
        {":7", std::nullopt},
        {"9:7:5", std::nullopt},
        {"rfc2217://h:7", std::nullopt},
        {"rfc2217://h:4001", std::nullopt},
        {"rfc2217://h:4001:", std::nullopt},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(netport::PortPairOf(C.Text), C.Pair);
    }
}

} // namespace
