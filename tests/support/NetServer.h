#pragma once
// Serial port servers for the tests, each on a free port of 127.0.0.1 until
// the test ends: Debian's ser2net (RFC 2217 or raw TCP) in front of one
// device or several, or pyserial's example RFC 2217 server, a second
// implementation of its own.

#include "netport/Connect.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A socket listening on a free port of 127.0.0.1 (its descriptor; the port in Port).
inline int LoopbackListener(int Backlog, unsigned& Port)
{
    const int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
    ::listen(S, Backlog);
    socklen_t Size = sizeof A;
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &Size);
    Port = ntohs(A.sin_port);
    return S;
}

// A port of 127.0.0.1 that nothing listens on now.
inline unsigned FreePort()
{
    unsigned Port = 0;
    ::close(LoopbackListener(1, Port));
    return Port;
}

class TServer {
public:
    enum class TKind { Ser2net, Ser2netRaw, Pyserial };
    TServer(TKind Kind, const std::string& Device) : TServer(Kind, std::vector<std::string>{Device}) {}
    // ser2net serves each device on a port of its own (Ports, in order); pyserial's one.
    TServer(TKind Kind, const std::vector<std::string>& Devices)
    {
        using namespace std::chrono_literals;
        for (std::size_t I = 0; I < Devices.size(); ++I)
            Ports.push_back(FreePort());
        Port = Ports.front();
        if (Kind == TKind::Pyserial) {
            FProcess.start("/usr/bin/python3",
                           {"/usr/share/doc/python3-serial/examples/rfc2217_server.py", "-p",
                            QString::number(Port), QString::fromStdString(Devices.front())});
        } else {
            QStringList Args{"-n", "-u", "-P", ""};
            for (std::size_t I = 0; I < Devices.size(); ++I) {
                const std::string Accepter = std::string(Kind == TKind::Ser2net ? "telnet(rfc2217)," : "")
                                           + "tcp,127.0.0.1," + std::to_string(Ports[I]);
                Args << "-Y"
                     << QString::fromStdString("connection: &pb" + std::to_string(I)
                                               + "#  accepter: " + Accepter + "#  connector: serialdev,"
                                               + Devices[I] + ",9600n81,local");
            }
            FProcess.start("/usr/sbin/ser2net", Args);
        }
        EXPECT_TRUE(FProcess.waitForStarted());
        // Listening once a connection is taken (pyserial's serves one client at a time: this one goes first).
        for (const unsigned P : Ports)
            WaitListening(P);
        // The server sees the look above go a moment later; until then it would turn a client away.
        std::this_thread::sleep_for(300ms);
    }
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;
    ~TServer() { Stop(); }
    void Stop()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            FProcess.waitForFinished(5000);
        }
    }
    [[nodiscard]] std::string Url(std::size_t I = 0, const char* Scheme = "rfc2217") const
    {
        return std::string(Scheme) + "://127.0.0.1:" + std::to_string(Ports[I]);
    }
    unsigned Port = 0;
    std::vector<unsigned> Ports;

private:
    void WaitListening(unsigned P)
    {
        using namespace std::chrono_literals;
        for (int I = 0; I < 100; ++I) {
            if (const netport::TConnection C
                = netport::Connect({netport::TNetAddress::TKind::Tcp, "127.0.0.1", P}, 1s);
                C.Socket.Valid())
                return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the server did not listen: " << FProcess.readAllStandardError().toStdString();
    }

    QProcess FProcess;
};

} // namespace testsupport
