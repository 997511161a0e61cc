// portbench-cli through network serial ports: Debian's ser2net in front of
// the virtual device's pseudo-terminals, and pyserial's example RFC 2217
// server, a second implementation. loop finds what the far end dropped,
// changed and added at its offsets; echo crosses two network ports, named
// as URLs and through COM numbers linked to them; tcp:// carries raw bytes;
// the network's own failures end a run with their cause.

#include "support/Cli.h"
#include "support/NetServer.h"
#include "support/VirtualDevice.h"
#include "testkit/BuiltPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::Cli;
using testsupport::TServer;
using testsupport::TVirtualDevice;

// The pty a virtual device's COM number leads to, for a server to serve.
std::string PtyOf(const TVirtualDevice& Device, unsigned Number)
{
    return std::filesystem::read_symlink(Device.Folder + "/com" + std::to_string(Number)).string();
}

TEST(CliNetwork, LoopThroughSer2netIsCleanAndFindsEachFaultAtItsOffset)
{
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("loop.json");
    // Faults the far end makes in the stream; none for the clean run.
    const std::vector<std::vector<std::string>> Runs{{}, {"drop 5000", "change 12000", "add 16000"}};
    for (const auto& Faults : Runs) {
        SCOPED_TRACE(Faults.empty() ? "clean" : "faults");
        std::map<std::string, QJsonObject> Wire;
        QJsonObject W;
        int Exit = -1;
        {
            TVirtualDevice Device({"--control", "wire"});
            TServer Server(TServer::TKind::Ser2net, PtyOf(Device, 9));
            for (const std::string& F : Faults)
                Device.Command(F);
            const auto R = Cli({"loop", "--port", QString::fromStdString(Server.Url()), "--line",
                                "115200,8N1", "--bytes", "20000", "--summary-json", Json});
            Exit = R.Exit;
            EXPECT_NE(R.Out.find("loop " + Server.Url() + " to itself, line 115200,8N1"), std::string::npos)
                << R.Out;
            const QJsonObject S = testsupport::SummaryAt(Json);
            W = S["wires"].toArray()[0].toObject();
            const QJsonObject Net = S["network_ports"].toArray()[0].toObject();
            EXPECT_EQ(Net["name"].toString().toStdString(), Server.Url());
            EXPECT_EQ(Net["address"].toString().toStdString(), "127.0.0.1:" + std::to_string(Server.Port));
            Device.Terminate();
            const QJsonObject Host = testsupport::WireCounts(Device.Record())["out"];
            // What the far end received is what the server passed on: every byte of the pattern.
            EXPECT_EQ(Host["received"].toInteger(), W["sent"].toInteger());
            EXPECT_EQ(W["received"].toInteger(), Host["delivered"].toInteger());
            EXPECT_EQ(W["lost"].toInteger(), Host["dropped"].toInteger());
            EXPECT_EQ(W["changed"].toInteger(), Host["changed"].toInteger());
            EXPECT_EQ(W["extra"].toInteger(), Host["added"].toInteger());
        }
        if (Faults.empty()) {
            EXPECT_EQ(Exit, 0);
            EXPECT_EQ(W["good"].toInteger(), W["sent"].toInteger());
            EXPECT_GE(W["sent"].toInteger(), 20000);
        } else {
            EXPECT_EQ(Exit, 1);
            EXPECT_EQ(W["lost"].toInteger(), 1);
            EXPECT_EQ(W["changed"].toInteger(), 1);
            EXPECT_EQ(W["extra"].toInteger(), 1);
            const QJsonObject First = W["first_fault"].toObject();
            EXPECT_EQ(First["kind"].toString(), "lost");
            EXPECT_EQ(First["offset"].toInteger(), 5000);
        }
    }
}

TEST(CliNetwork, EchoCrossesTwoNetworkPortsByUrlAndByComNumber)
{
    TVirtualDevice Device({"echo"});
    TServer Server(TServer::TKind::Ser2net, {PtyOf(Device, 9), PtyOf(Device, 7)});
    QTemporaryDir Home;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("XDG_CONFIG_HOME", Home.path());
    Env.remove("PORTBENCH_PORTS");
    // The COM numbers lead to the network ports through the user's own links.
    for (const auto& [Number, Index] : {std::pair{"3", 0}, std::pair{"4", 1}}) {
        const auto L = Cli({"link", Number, QString::fromStdString(Server.Url(Index))}, Env);
        ASSERT_EQ(L.Exit, 0) << L.Err;
        EXPECT_EQ(L.Out, "COM" + std::string(Number) + " -> " + Server.Url(Index) + "\n");
    }
    // Listed as what they name, with nothing connected to list them.
    const auto Listed = Cli({"ports"}, Env);
    for (const std::size_t I : {0U, 1U})
        EXPECT_NE(Listed.Out.find("-> " + Server.Url(I) + "\n      network port: RFC 2217 at 127.0.0.1:"
                                  + std::to_string(Server.Ports[I])),
                  std::string::npos)
            << Listed.Out;
    const std::vector<QStringList> Namings{
        {"--out", QString::fromStdString(Server.Url(0)), "--in", QString::fromStdString(Server.Url(1))},
        {"--out", "3", "--in", "4"}};
    for (const QStringList& Ports : Namings) {
        SCOPED_TRACE(Ports.join(' ').toStdString());
        QTemporaryDir Dir;
        const QString Json = Dir.filePath("echo.json");
        const QString Html = Dir.filePath("echo.html");
        const auto R = Cli(QStringList{"echo"} + Ports
                               + QStringList{"--count", "5", "--summary-json", Json, "--html", Html},
                           Env);
        EXPECT_EQ(R.Exit, 0) << R.Err;
        const QJsonObject S = testsupport::SummaryAt(Json);
        EXPECT_EQ(S["probes_sent"].toInteger(), 5) << R.Err;
        EXPECT_EQ(S["clean"].toInteger(), 5) << R.Err;
        // Both ports were reached at their servers' addresses, whatever they were named by.
        const QJsonArray Net = S["network_ports"].toArray();
        ASSERT_EQ(Net.size(), 2);
        EXPECT_EQ(Net[0].toObject()["address"].toString().toStdString(),
                  "127.0.0.1:"
                      + std::to_string(Server.Ports[Net[0].toObject()["side"].toString() == "out" ? 0 : 1]));
        // The page names them too, each read from the summary.
        QFile Page(Html);
        ASSERT_TRUE(Page.open(QIODevice::ReadOnly));
        const std::string Text = Page.readAll().toStdString();
        for (const std::size_t I : {0U, 1U})
            EXPECT_NE(
                Text.find("<span data-json=\"network_ports." + std::to_string(I) + ".address\">127.0.0.1:"),
                std::string::npos);
    }
}

TEST(CliNetwork, PyserialsServerAndRawTcpCarryTheLoop)
{
    struct TCase {
        const char* Name;
        TServer::TKind Kind;
        const char* Scheme;
    };
    for (const TCase& C : {TCase{"pyserial's RFC 2217 server", TServer::TKind::Pyserial, "rfc2217"},
                           TCase{"ser2net raw", TServer::TKind::Ser2netRaw, "tcp"}}) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<TVirtualDevice> Device;
        std::string Served = "loop://";
        if (C.Kind != TServer::TKind::Pyserial) {
            Device = std::make_unique<TVirtualDevice>(QStringList{"wire"});
            Served = PtyOf(*Device, 9);
        }
        TServer Server(C.Kind, Served);
        const QString Url = QString::fromStdString(Server.Url(0, C.Scheme));
        const bool Raw = C.Kind == TServer::TKind::Ser2netRaw;
        QTemporaryDir Dir;
        const QString Json = Dir.filePath("s.json");
        const QString JUnit = Dir.filePath("j.xml");
        const auto R = Cli(
            QStringList{"loop", "--port", Url, "--bytes", "10000", "--summary-json", Json, "--junit", JUnit}
            + (Raw ? QStringList{} : QStringList{"--line", "57600,8N1"}));
        EXPECT_EQ(R.Exit, 0) << R.Out << R.Err;
        EXPECT_NE(R.Out.find("lost 0, changed 0, extra 0"), std::string::npos) << R.Out;
        // Over raw TCP no line was asked or read back: the reports name the server's.
        const std::string Line = Raw ? "the server's (raw TCP)" : "57600,8N1";
        EXPECT_NE(R.Out.find(", line " + Line + ", seed "), std::string::npos) << R.Out;
        EXPECT_EQ(
            testsupport::SummaryAt(Json)["wires"].toArray()[0].toObject()["line"].toString().toStdString(),
            Line);
        QFile X(JUnit);
        ASSERT_TRUE(X.open(QIODevice::ReadOnly));
        EXPECT_TRUE(X.readAll().toStdString().find(Line) != std::string::npos);
        if (!Raw)
            continue;
        // --line cannot set what raw TCP does not carry, by URL or through a COM number linked to it.
        const QTemporaryDir Ports;
        ASSERT_EQ(::symlink(Server.Url(0, "tcp").c_str(), (Ports.path() + "/com5").toUtf8().constData()), 0);
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert("PORTBENCH_PORTS", Ports.path());
        for (const QStringList& Args : {QStringList{"loop", "--port", Url, "--line", "9600,8N1"},
                                        QStringList{"echo", "--out", "5", "--in", "5", "--line", "9600,8N1"},
                                        QStringList{"pairs", "--out", Url, "--line", "4800,8N1"}}) {
            SCOPED_TRACE(Args.join(' ').toStdString());
            const auto Refused = Cli(Args, Env);
            EXPECT_EQ(Refused.Exit, 64);
            EXPECT_NE(Refused.Err.find(": raw TCP carries the bytes alone, and the line is the server's"),
                      std::string::npos)
                << Refused.Err;
        }
        // Nor does it carry modem lines.
        const auto Lines = Cli({"lines", "--port", Url});
        EXPECT_EQ(Lines.Exit, 2);
        EXPECT_NE(Lines.Err.find(Url.toStdString()
                                 + " is raw TCP, which carries the bytes alone and no modem lines"),
                  std::string::npos)
            << Lines.Err;
    }
}

// Two network ports in front of two loopback plugs, offered as a cable both
// ways: each port's stream comes back on itself, and each wire says so.
TEST(CliNetwork, PlugsBehindServersAreNotTakenForACable)
{
    TVirtualDevice Device({"wire"});
    TServer Server(TServer::TKind::Ser2net, std::vector<std::string>{PtyOf(Device, 9), PtyOf(Device, 7)});
    const QString A = QString::fromStdString(Server.Url(0));
    const QString B = QString::fromStdString(Server.Url(1));
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("s.json");
    const auto R = Cli({"loop", "--out", A, "--in", B, "--out", B, "--in", A, "--line", "57600,8N1",
                        "--bytes", "3000", "--summary-json", Json});
    EXPECT_EQ(R.Exit, 1) << R.Out << R.Err;
    const QJsonArray Wires = testsupport::SummaryAt(Json)["wires"].toArray();
    ASSERT_EQ(Wires.size(), 2);
    for (const auto& [W, Out, In] : {std::tuple{0, A, B}, std::tuple{1, B, A}}) {
        const QJsonObject L = Wires[W].toObject();
        EXPECT_EQ(L["verdict"].toString(),
                  Out + "'s bytes came back on " + Out + " itself (a loopback plug?), not on " + In);
        EXPECT_EQ(L["arrived_at"].toString(), Out);
        EXPECT_EQ(L["carried_from"].toString(), In);
    }
}

// One network port in two pairs is one port in two places, by URL or
// through a COM number linked to it: refused before anything opens.
TEST(CliNetwork, ANetworkPortInTwoPairsIsRefused)
{
    TVirtualDevice Device({"echo"});
    TServer Server(TServer::TKind::Ser2net, std::vector<std::string>{PtyOf(Device, 9), PtyOf(Device, 7)});
    const QString A = QString::fromStdString(Server.Url(0));
    const QString B = QString::fromStdString(Server.Url(1));
    const QTemporaryDir Ports;
    ASSERT_EQ(::symlink(Server.Url(0).c_str(), (Ports.path() + "/com5").toUtf8().constData()), 0);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("PORTBENCH_PORTS", Ports.path());
    // By its URL, through a COM number's link, and under another name of its host.
    const QString ByName = QString("rfc2217://localhost:%1").arg(Server.Ports[0]);
    for (const QString& Second : {A + ":" + B, "5:" + B, ByName + ":" + B}) {
        SCOPED_TRACE(Second.toStdString());
        const auto R = Cli({"echo", "--pair", A + ":" + B, "--pair", Second, "--count", "2"}, Env);
        EXPECT_EQ(R.Exit, 2) << R.Out << R.Err;
        EXPECT_NE(R.Err.find(" are one device; a port can be in one pair only"), std::string::npos) << R.Err;
    }
}

// ser2net takes RTS/CTS (RFC 2217's flow-control setting), but the network
// holds the sender back by itself while the reader pauses (or its buffers,
// megabytes of them, take all that was sent): flow control is never proven
// through it, and the stream comes back whole after the pause.
TEST(CliNetwork, AServerProvesNoFlowControl)
{
    TVirtualDevice Device({"wire"});
    TServer Server(TServer::TKind::Ser2net, PtyOf(Device, 9));
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("s.json");
    const auto R = Cli({"loop", "--port", QString::fromStdString(Server.Url()), "--line", "57600,8N1,rtscts",
                        "--duration", "2", "--pause", "2", "--summary-json", Json});
    EXPECT_EQ(R.Exit, 1) << R.Out << R.Err;
    const QJsonObject W = testsupport::SummaryAt(Json)["wires"].toArray()[0].toObject();
    EXPECT_EQ(W["line"].toString(), "57600,8N1,rtscts");
    const QString Verdict = W["flow_control"]["verdict"].toString();
    EXPECT_TRUE(Verdict == "not-proven" || Verdict == "not-exercised") << R.Out;
    EXPECT_EQ(W["flow_control"]["held_back"].toBool(), Verdict == "not-proven");
    EXPECT_EQ(W["lost"].toInt() + W["changed"].toInt() + W["extra"].toInt() + W["unjudged"].toInt(), 0)
        << R.Out;
}

// The modem lines through SET-CONTROL and NOTIFY-MODEMSTATE: pyserial's server over its own
// loopback (CTS follows RTS, DSR DTR, DCD on), and ser2net in front of a pty, which gives none.
TEST(CliNetwork, LinesGoThroughAServerThatHasThem)
{
    {
        TServer Server(TServer::TKind::Pyserial, "loop://");
        const auto R = Cli({"lines", "--port", QString::fromStdString(Server.Url()), "--expect", "loopback"});
        EXPECT_EQ(R.Exit, 0) << R.Out << R.Err;
        EXPECT_EQ(R.Out, Server.Url()
                             + ": RTS -> CTS, DTR -> DSR, DCD always on, RI not connected\n"
                               "  as expected of loopback\n");
    }
    TVirtualDevice Device({"wire"});
    TServer Server(TServer::TKind::Ser2net, PtyOf(Device, 9));
    const auto R = Cli({"lines", "--port", QString::fromStdString(Server.Url())});
    EXPECT_EQ(R.Exit, 2);
    EXPECT_NE(R.Err.find(Server.Url() + " has no modem control lines (its server gives none"),
              std::string::npos)
        << R.Err;
}

// Each failure of the network, or of a server, is the port's cause, in its words and by its name.
TEST(CliNetwork, TheNetworksFailuresAreCauses)
{
    TVirtualDevice Device({"wire"});
    TServer Server(TServer::TKind::Ser2net, PtyOf(Device, 9));
    // A raw TCP server in front of a device that answers nothing: no telnet answers either.
    TVirtualDevice Quiet({"silent"});
    TServer Raw(TServer::TKind::Ser2netRaw, PtyOf(Quiet, 9));
    const std::string Nobody = "127.0.0.1:" + std::to_string(testsupport::FreePort());
    // A listener that accepts nothing, its queue full: a connection's request goes unanswered.
    unsigned FullPort = 0;
    const int Full = testsupport::LoopbackListener(0, FullPort);
    const std::string Silent = "127.0.0.1:" + std::to_string(FullPort);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(static_cast<std::uint16_t>(FullPort));
    std::vector<int> Queued;
    for (int I = 0; I < 2; ++I) {
        Queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(Queued.back(), reinterpret_cast<sockaddr*>(&A), sizeof A);
    }
    std::this_thread::sleep_for(100ms);
    // A raw TCP port with a client already: ser2net says so to the next, and closes.
    TServer RawHeld(TServer::TKind::Ser2netRaw, PtyOf(Device, 7));
    const int Holder = ::socket(AF_INET, SOCK_STREAM, 0);
    A.sin_port = htons(static_cast<std::uint16_t>(RawHeld.Port));
    ASSERT_EQ(::connect(Holder, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    // The first client of the ser2net port, for the second to meet.
    QProcess First;
    First.start(QString(testkit::built::Cli), {"loop", "--port", QString::fromStdString(Server.Url()),
                                               "--duration", "20", "--rate", "500"});
    ASSERT_TRUE(First.waitForStarted());
    std::this_thread::sleep_for(1s);
    struct TCase {
        std::string Port;
        std::string Cause;
        std::string Text;
    };
    const std::vector<TCase> Cases{
        {"rfc2217://" + Nobody, "connection-refused", "connection refused: nothing listens at " + Nobody},
        {"rfc2217://no-such-host.invalid:2217", "not-resolved", "the host's name did not resolve ("},
        {"rfc2217://127.0.0.1", "not-address", "no network port: a network port needs HOST:PORT"},
        {"rfc2217://" + Silent, "connection-timed-out", "no answer from " + Silent + " within 3000 ms"},
        {Server.Url(), "connection-closed",
         "the server at 127.0.0.1:" + std::to_string(Server.Port)
             + " closed the connection while the line was asked for, saying \"Port already in use\""},
        {RawHeld.Url(0, "tcp"), "connection-closed",
         "the server at 127.0.0.1:" + std::to_string(RawHeld.Port)
             + " closed the connection before any test data, saying \"Port already in use\""},
        {Raw.Url(), "server-silent",
         "the server at 127.0.0.1:" + std::to_string(Raw.Port)
             + " did not answer the telnet options within 3000 ms"},
    };
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("refused.json");
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Port);
        const auto R = Cli(
            {"loop", "--port", QString::fromStdString(C.Port), "--bytes", "100", "--summary-json", Json});
        EXPECT_EQ(R.Exit, 2);
        EXPECT_NE(R.Err.find(C.Port + ": " + C.Text), std::string::npos) << R.Err;
        const QJsonObject Refused = testsupport::SummaryAt(Json)["refused"].toArray()[0].toObject();
        EXPECT_EQ(Refused["cause"].toString().toStdString(), C.Cause);
    }
    for (const int Q : Queued)
        ::close(Q);
    ::close(Holder);
    ::close(Full);
    // The server gone mid-run: the port went away, as an unplugged one does.
    Server.Stop();
    ASSERT_TRUE(First.waitForFinished(10000));
    EXPECT_EQ(First.exitCode(), 2);
    EXPECT_NE(
        First.readAllStandardOutput().toStdString().find("FAILED: the device went away during the test"),
        std::string::npos);
}

} // namespace
