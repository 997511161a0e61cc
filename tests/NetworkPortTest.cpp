// A network port against a real serial port server: Debian's ser2net, started
// here on a free port of 127.0.0.1 in front of a pseudo-terminal whose far end
// the test plays. The line format asked reaches the pty's termios, 0xFF bytes
// cross both ways unchanged, and a server that goes away is seen as gone.

#include "netport/Connect.h"
#include "netport/TelnetLink.h"
#include "support/PtyPorts.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

unsigned FreePort()
{
    const int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
    socklen_t Size = sizeof A;
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &Size);
    ::close(S);
    return ntohs(A.sin_port);
}

// ser2net serving Device on 127.0.0.1, until the test ends.
class TSer2net {
public:
    TSer2net(const std::string& Device, bool Rfc2217) : Port(FreePort())
    {
        const std::string Accepter
            = std::string(Rfc2217 ? "telnet(rfc2217)," : "") + "tcp,127.0.0.1," + std::to_string(Port);
        FProcess.start("/usr/sbin/ser2net",
                       {"-n", "-u", "-P", "", "-Y",
                        QString::fromStdString("connection: &pb#  accepter: " + Accepter
                                               + "#  connector: serialdev," + Device + ",9600n81,local")});
        EXPECT_TRUE(FProcess.waitForStarted());
        // Listening once a connection is taken.
        for (int I = 0; I < 100; ++I) {
            const netport::TConnection C
                = netport::Connect({netport::TNetAddress::TKind::Tcp, "127.0.0.1", Port}, 1s);
            if (C.Socket.Valid())
                return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "ser2net did not listen: " << FProcess.readAllStandardError().toStdString();
    }
    TSer2net(const TSer2net&) = delete;
    TSer2net& operator=(const TSer2net&) = delete;
    ~TSer2net() { Stop(); }
    void Stop()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            FProcess.waitForFinished(5000);
        }
    }
    unsigned Port;

private:
    QProcess FProcess;
};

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
    TSer2net Server(Pty.SlavePath(), true);
    netport::TConnection C
        = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(C.Socket.Valid()) << netport::ConnectErrorText(C, 2s);
    EXPECT_EQ(C.Reached, "127.0.0.1:" + std::to_string(Server.Port));
    netport::TTelnetLink Link(std::move(C.Socket), true);
    // A pty keeps the rate and the stop bits it is given, never data bits or parity
    // (the kernel holds it at 8N): 8N2 shows what reached it.
    const serial::TLineSettings Asked{115200, 8, serial::TParity::None, serial::TStopBits::Two,
                                      serial::TFlow::AsFound};
    serial::TLineSettings Held;
    ASSERT_EQ(Link.Start(Asked, 3s, Held), "");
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

TEST(NetworkPort, TcpPassesTheBytesAsTheyAre)
{
    testsupport::TPtyPort Pty;
    TSer2net Server(Pty.SlavePath(), false);
    netport::TConnection C
        = netport::Connect({netport::TNetAddress::TKind::Tcp, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(C.Socket.Valid());
    netport::TTelnetLink Link(std::move(C.Socket), false);
    serial::TLineSettings Held;
    ASSERT_EQ(Link.Start(std::nullopt, 1s, Held), "");
    const std::string Out = std::string("\xff\xfd\x2craw", 6);
    ASSERT_EQ(Link.WriteSome(reinterpret_cast<const std::uint8_t*>(Out.data()), Out.size()), 6);
    EXPECT_EQ(Pty.ReadFor(Out.size(), 2000ms), Out);
}

TEST(NetworkPort, AServerThatIsNoTelnetServerIsNamed)
{
    // A raw TCP accepter answers no option: the wait for them ends, said plainly.
    testsupport::TPtyPort Pty;
    TSer2net Server(Pty.SlavePath(), false);
    netport::TConnection C
        = netport::Connect({netport::TNetAddress::TKind::Rfc2217, "127.0.0.1", Server.Port}, 2s);
    ASSERT_TRUE(C.Socket.Valid());
    netport::TTelnetLink Link(std::move(C.Socket), true);
    serial::TLineSettings Held;
    EXPECT_EQ(Link.Start(serial::TLineSettings{}, 500ms, Held),
              "the server did not answer the telnet options within 500 ms");
}

TEST(NetworkPort, ConnectionFailuresAreCauses)
{
    const unsigned Nobody = FreePort();
    const netport::TConnection Refused
        = netport::Connect({netport::TNetAddress::TKind::Tcp, "127.0.0.1", Nobody}, 2s);
    EXPECT_EQ(Refused.Error, netport::TConnectError::Refused);
    EXPECT_EQ(netport::ConnectErrorText(Refused, 2s),
              "the connection to 127.0.0.1:" + std::to_string(Nobody) + " was refused");
    const netport::TConnection Unknown
        = netport::Connect({netport::TNetAddress::TKind::Tcp, "no-such-host.invalid", 2217}, 2s);
    EXPECT_EQ(Unknown.Error, netport::TConnectError::NotResolved);
    EXPECT_FALSE(Unknown.Socket.Valid());
}

} // namespace
