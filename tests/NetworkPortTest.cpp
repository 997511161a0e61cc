// A network port against a real serial port server: Debian's ser2net, started
// here on a free port of 127.0.0.1 in front of a pseudo-terminal whose far end
// the test plays. The line format asked reaches the pty's termios, 0xFF bytes
// cross both ways unchanged, and a server that goes away is seen as gone.

#include "netport/Connect.h"
#include "netport/NetworkDevice.h"
#include "netport/TelnetLink.h"
#include "support/NetServer.h"
#include "support/PtyPorts.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using testsupport::FreePort;
using testsupport::TServer;

// A link made ready as the network device makes it, the line set between
// the options and the purge: empty once ready, else what the server did.
std::string Start(netport::TTelnetLink& Link, const std::optional<serial::TLineSettings>& Line,
                  std::chrono::milliseconds Limit, serial::TLineSettings& Held)
{
    netport::TTelnetLink::TFailure F = Link.Agree(Limit);
    if (F.Kind == netport::TTelnetLink::TFailure::TKind::None && Line)
        F = Link.SetLine(*Line, Limit, Held);
    if (F.Kind == netport::TTelnetLink::TFailure::TKind::None)
        F = Link.Purge(Limit);
    return F.Words.empty() ? std::string() : "the server " + F.Words;
}

// A server of the test's own, for what no real one does on demand: it
// accepts one client on 127.0.0.1 and plays Script on its socket.
class TScriptedServer {
public:
    explicit TScriptedServer(std::function<void(int)> Script)
    {
        FListen = testsupport::LoopbackListener(1, Port);
        FThread = std::thread([this, Script = std::move(Script)] {
            pollfd P{FListen, POLLIN, 0};
            if (::poll(&P, 1, 5000) != 1)
                return;
            const int Client = ::accept(FListen, nullptr, nullptr);
            Script(Client);
            // What the client said, counted until it goes.
            char Buffer[4096];
            for (pollfd C{Client, POLLIN, 0}; ::poll(&C, 1, 3000) == 1;) {
                const ssize_t N = ::read(Client, Buffer, sizeof Buffer);
                if (N <= 0)
                    break;
                Heard += static_cast<std::size_t>(N);
            }
            ::close(Client);
        });
    }
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;
    ~TScriptedServer() { Finish(); }
    // Once the client has gone: how many bytes it sent.
    std::size_t Finish()
    {
        if (FThread.joinable())
            FThread.join();
        if (FListen >= 0)
            ::close(std::exchange(FListen, -1));
        return Heard;
    }
    unsigned Port = 0;
    std::atomic<std::size_t> Heard{0};

private:
    int FListen = -1;
    std::thread FThread;
};

void Say(int Fd, const std::string& Bytes)
{
    for (std::size_t At = 0; At < Bytes.size();) {
        const ssize_t N = ::write(Fd, Bytes.data() + At, Bytes.size() - At);
        if (N <= 0)
            return;
        At += static_cast<std::size_t>(N);
    }
}

std::string Raw(std::initializer_list<int> Values)
{
    std::string Out;
    for (const int V : Values)
        Out += static_cast<char>(V);
    return Out;
}

// The answers a server that agrees to everything gives to the client's opening requests.
const std::string Agreed = Raw({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44});

// What Link reads within Limit, until Count bytes came.
std::string ReadFor(netport::TTelnetLink& Link, std::size_t Count, std::chrono::milliseconds Limit)
{
    std::string Got;
    const auto By = std::chrono::steady_clock::now() + Limit;
    while (Got.size() < Count && std::chrono::steady_clock::now() < By) {
        pollfd P{Link.Fd(), POLLIN, 0};
        ::poll(&P, 1, 20);
        std::uint8_t Buffer[512];
        const long N = Link.ReadSome(Buffer, sizeof Buffer);
        if (N < 0)
            break;
        Got.append(reinterpret_cast<const char*>(Buffer), static_cast<std::size_t>(N));
    }
    return Got;
}

TEST(NetworkPort, Ser2netTakesTheLineAskedAndCarriesEveryByte)
{
    testsupport::TPtyPort Pty;
    TServer Server(TServer::TKind::Ser2net, Pty.SlavePath());
    netport::TConnection C
        = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(C.Socket.Valid()) << C.Reached;
    EXPECT_EQ(C.Reached, "127.0.0.1:" + std::to_string(Server.Port));
    netport::TTelnetLink Link(std::move(C.Socket), true);
    // A pty keeps the rate and the stop bits it is given, never data bits or parity
    // (the kernel holds it at 8N): 8N2 shows what reached it.
    const serial::TLineSettings Asked{115200, 8, serial::TParity::None, serial::TStopBits::Two,
                                      serial::TFlow::AsFound};
    serial::TLineSettings Held;
    ASSERT_EQ(Start(Link, Asked, 3s, Held), "");
    EXPECT_EQ(Held, Asked) << "the server's answers are the read-back";
    termios T{};
    ASSERT_EQ(::tcgetattr(Pty.Slave(), &T), 0);
    EXPECT_EQ(::cfgetospeed(&T), B115200);
    EXPECT_EQ(T.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(T.c_cflag & CSTOPB, 0U) << "two stop bits";

    const std::string Out = std::string("hello\xff\xffworld", 12);
    ASSERT_EQ(Link.WriteSome(reinterpret_cast<const std::uint8_t*>(Out.data()), Out.size()), 12);
    EXPECT_EQ(Pty.ReadFor(Out.size(), 2000ms), Out) << "IAC doubled on the way out, undoubled by the server";
    const std::string Back = std::string("back\xff\r", 6);
    Pty.Write(Back);
    EXPECT_EQ(ReadFor(Link, Back.size(), 2000ms), Back);

    Server.Stop();
    EXPECT_EQ(ReadFor(Link, 1, 2000ms), "");
    EXPECT_TRUE(Link.Gone()) << "a server that went is a device gone";
}

// pyserial's example server fails on a pty (its modem-line calls), so it
// serves pyserial's own loopback port: what goes out comes back through it.
TEST(NetworkPort, PyserialsServerAnswersTheLineAndLoopsEveryByte)
{
    TServer Server(TServer::TKind::Pyserial, "loop://");
    netport::TConnection C
        = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(C.Socket.Valid()) << C.Reached;
    netport::TTelnetLink Link(std::move(C.Socket), true);
    const serial::TLineSettings Asked{57600, 7, serial::TParity::Odd, serial::TStopBits::Two,
                                      serial::TFlow::AsFound};
    serial::TLineSettings Held;
    ASSERT_EQ(Start(Link, Asked, 3s, Held), "");
    EXPECT_EQ(Held, Asked);
    const std::string Out = std::string("\xff\xffloop\xff", 7);
    ASSERT_EQ(Link.WriteSome(reinterpret_cast<const std::uint8_t*>(Out.data()), Out.size()), 7);
    EXPECT_EQ(ReadFor(Link, Out.size(), 2000ms), Out);
}

TEST(NetworkPort, TcpPassesTheBytesAsTheyAre)
{
    testsupport::TPtyPort Pty;
    TServer Server(TServer::TKind::Ser2netRaw, Pty.SlavePath());
    netport::TConnection C
        = netport::Connect({netport::TNetAddress::TKind::Tcp, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(C.Socket.Valid());
    netport::TTelnetLink Link(std::move(C.Socket), false);
    serial::TLineSettings Held;
    ASSERT_EQ(Start(Link, std::nullopt, 1s, Held), "");
    const std::string Out = std::string("\xff\xfd\x2craw", 6);
    ASSERT_EQ(Link.WriteSome(reinterpret_cast<const std::uint8_t*>(Out.data()), Out.size()), 6);
    EXPECT_EQ(Pty.ReadFor(Out.size(), 2000ms), Out);
}

TEST(NetworkPort, AServerThatIsNoTelnetServerIsNamed)
{
    // A raw TCP accepter answers no option: the wait for them ends, said plainly.
    testsupport::TPtyPort Pty;
    TServer Server(TServer::TKind::Ser2netRaw, Pty.SlavePath());
    netport::TConnection C
        = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(C.Socket.Valid());
    netport::TTelnetLink Link(std::move(C.Socket), true);
    serial::TLineSettings Held;
    EXPECT_EQ(Start(Link, serial::TLineSettings{}, 500ms, Held),
              "the server did not answer the telnet options within 500 ms");
}

// What a hostile or broken server does is said in words, within the bound,
// and answered no more than a few times.
TEST(NetworkPort, BrokenServersAreNamedWithinTheBound)
{
    struct TCase {
        const char* Name;
        std::function<void(int)> Script;
        std::string Why;
    };
    const std::string Refused
        = "the server refused COM-PORT-OPTION (RFC 2217): it is no serial port server, or not one "
          "for this port; tcp:// takes its bytes as they are";
    const std::string Silent = "the server did not answer SET-BAUDRATE within 500 ms";
    const std::vector<TCase> Cases{
        {"refuses COM-PORT-OPTION",
         [](int Fd) {
             Say(Fd, Raw({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 254, 44}));
         },
         Refused},
        {"never answers a setting", [](int Fd) { Say(Fd, Agreed); }, Silent},
        {"an option storm and an endless subnegotiation",
         [](int Fd) {
             std::string Storm;
             for (int I = 0; I < 20000; ++I)
                 Storm += Raw({255, 253, 1, 255, 251, 24});
             Say(Fd, Agreed + Storm + Raw({255, 250, 44, 101}) + std::string(4 << 20, '\x01'));
         },
         Silent},
        {"closes at once", [](int Fd) { ::shutdown(Fd, SHUT_RDWR); },
         "the server closed the connection while the options were agreed"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScriptedServer Server(C.Script);
        {
            netport::TConnection Conn
                = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
            ASSERT_TRUE(Conn.Socket.Valid());
            netport::TTelnetLink Link(std::move(Conn.Socket), true);
            serial::TLineSettings Held;
            const auto Began = std::chrono::steady_clock::now();
            EXPECT_EQ(Start(Link, serial::TLineSettings{}, 500ms, Held), C.Why);
            EXPECT_LT(std::chrono::steady_clock::now() - Began, 2s) << "the bound held";
        }
        // The requests, the settings and a few refusals: not an answer a request.
        EXPECT_LT(Server.Finish(), 200U);
    }
}

// A server that answers the line with values no line can hold (a rate of 0,
// nine data bits, a parity or stop size RFC 2217 does not name) is refused,
// named with the value: no run goes on at a line made up of them.
TEST(NetworkPort, AnswersNoLineCanHoldAreRefused)
{
    // IAC SB COM-PORT-OPTION, the server's code for Command, Value's bytes (IAC doubled), IAC SE.
    const auto Answer = [](int Command, std::uint32_t Value, int Bytes) {
        std::string Out = Raw({255, 250, 44, 100 + Command});
        for (int I = Bytes - 1; I >= 0; --I) {
            const auto B = static_cast<char>((Value >> (8 * I)) & 0xFF);
            Out += B;
            if (B == '\xFF')
                Out += B;
        }
        return Out + Raw({255, 240});
    };
    struct TCase {
        std::uint32_t Baud;
        std::uint32_t Size;
        std::uint32_t Parity;
        std::uint32_t Stop;
        std::string Why;
    };
    const std::vector<TCase> Cases{
        {0, 8, 1, 1, "answered SET-BAUDRATE with 0, which is no rate"},
        {0xFFFFFFFF, 8, 1, 1, "answered SET-BAUDRATE with 4294967295, which is no rate"},
        {19200, 9, 1, 1, "answered SET-DATASIZE with 9, which is no data size (5 to 8)"},
        {19200, 8, 9, 1, "answered SET-PARITY with 9, which RFC 2217 names no parity by"},
        {19200, 8, 1, 3, "answered SET-STOPSIZE with 3, which names no stop size of one or two bits"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        TScriptedServer Server([&](int Fd) {
            Say(Fd, Agreed);
            // After the client's last request (SET-STOPSIZE): answers before it would be taken for older
            // ones.
            std::string Heard;
            char Buffer[256];
            for (pollfd P{Fd, POLLIN, 0};
                 Heard.find("\xFF\xFA\x2C\x04") == std::string::npos && ::poll(&P, 1, 2000) == 1;) {
                const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
                if (N <= 0)
                    break;
                Heard.append(Buffer, static_cast<std::size_t>(N));
            }
            Say(Fd,
                Answer(1, C.Baud, 4) + Answer(2, C.Size, 1) + Answer(3, C.Parity, 1) + Answer(4, C.Stop, 1));
        });
        netport::TConnection Conn
            = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
        ASSERT_TRUE(Conn.Socket.Valid());
        netport::TTelnetLink Link(std::move(Conn.Socket), true);
        ASSERT_EQ(Link.Agree(1000ms).Kind, netport::TTelnetLink::TFailure::TKind::None);
        serial::TLineSettings Asked;
        Asked.BaudRate = 19200;
        Asked.ByteSize = 8;
        Asked.Parity = serial::TParity::None;
        Asked.StopBits = serial::TStopBits::One;
        serial::TLineSettings Held;
        const auto F = Link.SetLine(Asked, 1000ms, Held);
        EXPECT_EQ(F.Kind, netport::TTelnetLink::TFailure::TKind::Refused);
        EXPECT_EQ(F.Words, C.Why);
    }
}

// The modem inputs are asked for with SET-MODEMSTATE-MASK: a server that
// never answers it is named with it, within the bound.
TEST(NetworkPort, AnUnansweredModemStateMaskIsNamed)
{
    TScriptedServer Server([](int Fd) { Say(Fd, Agreed); });
    netport::TConnection Conn
        = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(Conn.Socket.Valid());
    netport::TTelnetLink Link(std::move(Conn.Socket), true);
    ASSERT_EQ(Link.Agree(500ms).Kind, netport::TTelnetLink::TFailure::TKind::None);
    EXPECT_EQ(Link.WatchModemState(500ms).Words, "did not answer SET-MODEMSTATE-MASK within 500 ms");
}

// A server that resets the connection in the middle of a block: the device
// is gone, as an unplugged one is, at once and from then on.
TEST(NetworkPort, AResetMidBlockIsADeviceGone)
{
    TScriptedServer Server([](int Fd) {
        // Options agreed; the line (9600 8N1) and the purge answered once each is asked; a few bytes of a
        // block taken; a reset.
        Say(Fd, Agreed);
        std::string Heard;
        char Buffer[4096];
        const auto HearUntil = [&](const std::string& Asked) {
            for (pollfd P{Fd, POLLIN, 0};
                 Heard.find(Asked) == std::string::npos && ::poll(&P, 1, 3000) == 1;) {
                const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
                if (N <= 0)
                    return false;
                Heard.append(Buffer, static_cast<std::size_t>(N));
            }
            return true;
        };
        if (!HearUntil(Raw({255, 250, 44, 4})))
            return;
        Say(Fd, Raw({255, 250, 44,  101, 0,   0, 37,  128, 255, 240, 255, 250, 44, 102, 8,  255,
                     240, 255, 250, 44,  103, 1, 255, 240, 255, 250, 44,  104, 1,  255, 240}));
        if (!HearUntil(Raw({255, 250, 44, 12})))
            return;
        Say(Fd, Raw({255, 250, 44, 112, 3, 255, 240}));
        for (pollfd P{Fd, POLLIN, 0}; ::poll(&P, 1, 3000) == 1;)
            if (::read(Fd, Buffer, sizeof Buffer) > 0)
                break;
        // Closed with no lingering: a reset. The descriptor is left to the server, on /dev/null.
        const linger Abort{1, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
        const int Null = ::open("/dev/null", O_RDONLY);
        ::dup2(Null, Fd);
        ::close(Null);
    });
    serial::TOpenResult Why;
    const auto Device
        = netport::TNetworkDevice::Open("rfc2217://127.0.0.1:" + std::to_string(Server.Port), Why, 2s);
    ASSERT_TRUE(Device) << static_cast<int>(Why.Error) << " " << Why.Detail;
    const std::string Block(4096, 'x');
    ASSERT_GT(Device->WriteSome(reinterpret_cast<const std::uint8_t*>(Block.data()), Block.size()), 0);
    const auto By = std::chrono::steady_clock::now() + 3s;
    long N = 0;
    std::uint8_t Buffer[256];
    while (!Device->Gone() && std::chrono::steady_clock::now() < By) {
        pollfd P{static_cast<int>(Device->WaitHandle()), POLLIN, 0};
        ::poll(&P, 1, 50);
        N = Device->ReadSome(Buffer, sizeof Buffer);
        Device->WriteSome(reinterpret_cast<const std::uint8_t*>(Block.data()), Block.size());
    }
    EXPECT_TRUE(Device->Gone());
    EXPECT_EQ(Device->ReadSome(Buffer, sizeof Buffer), -1) << "and from then on";
    EXPECT_LE(N, 0);
}

TEST(NetworkPort, ConnectionFailuresAreCauses)
{
    const unsigned Nobody = FreePort();
    const netport::TConnection Refused
        = netport::Connect({netport::TNetAddress::TKind::Tcp, "127.0.0.1", Nobody}, 2s);
    EXPECT_EQ(Refused.Error, netport::TConnectError::Refused);
    EXPECT_EQ(Refused.Reached, "127.0.0.1:" + std::to_string(Nobody));
    const netport::TConnection Unknown
        = netport::Connect({netport::TNetAddress::TKind::Tcp, "no-such-host.invalid", 2217}, 2s);
    EXPECT_EQ(Unknown.Error, netport::TConnectError::NotResolved);
    EXPECT_FALSE(Unknown.Socket.Valid());
}

} // namespace
