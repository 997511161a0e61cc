// portbench-cli and the window against network port servers that flood,
// stall or answer late (servers of the test's own): every run ends at its
// count, its time or a signal, with memory bounded, and says why; the window
// goes on answering. The bounds are generous (the
// sanitizer build runs these too); the figures themselves are the
// benchmark's.

#include "support/RogueServer.h"
#include "support/Cli.h"
#include "support/WindowFixture.h"
#include "testkit/BuiltPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::TRogueServer;
using TClock = std::chrono::steady_clock;

// A run watched from outside: how it ended, how long it took, the most memory it held.
struct TWatchedRun {
    int Exit = -1;
    std::string Err;
    double Seconds = 0;
    // From the signal sent to the program's end.
    double AfterSignal = 0;
    long PeakKb = 0;
};

long ResidentKb(qint64 Pid)
{
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("VmRSS:", 0) == 0)
            return std::stol(Line.substr(6));
    return 0;
}

// Runs portbench-cli with Arguments, sampling its memory, sending Signal at SignalAt if given.
TWatchedRun Watch(const QStringList& Arguments, std::optional<std::chrono::milliseconds> SignalAt = {},
                  int Signal = SIGINT, std::chrono::seconds Limit = 40s)
{
    TWatchedRun Run;
    QProcess P;
    P.start(QString(testkit::built::Cli), Arguments);
    EXPECT_TRUE(P.waitForStarted());
    const auto Began = TClock::now();
    std::optional<TClock::time_point> Signalled;
    while (!P.waitForFinished(20)) {
        Run.PeakKb = std::max(Run.PeakKb, ResidentKb(P.processId()));
        const auto Now = TClock::now();
        if (SignalAt && !Signalled && Now - Began >= *SignalAt) {
            ::kill(static_cast<pid_t>(P.processId()), Signal);
            Signalled = Now;
        }
        if (Now - Began > Limit) {
            ADD_FAILURE() << "still running after " << Limit.count()
                          << " s: " << Arguments.join(' ').toStdString();
            P.kill();
            P.waitForFinished();
            break;
        }
    }
    const auto Ended = TClock::now();
    Run.Seconds = std::chrono::duration<double>(Ended - Began).count();
    if (Signalled)
        Run.AfterSignal = std::chrono::duration<double>(Ended - *Signalled).count();
    Run.Exit = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    Run.Err = P.readAllStandardError().toStdString() + P.readAllStandardOutput().toStdString();
    for (qsizetype I = 0; I + 1 < Arguments.size(); ++I)
        if (Arguments[I] == QStringLiteral("--summary-json"))
            testsupport::ExpectSummaryFitsSchema(Arguments[I + 1]);
    return Run;
}

// Far more than any of these runs needs, far less than a flood held whole reaches in a second.
constexpr long MemoryBoundKb = 400L * 1024;

// What a flood sends: every byte value, carriage returns among them.
std::string EveryByte()
{
    std::string S;
    for (int I = 0; I < 256 * 64; ++I)
        S += static_cast<char>(I & 0xFF);
    return S;
}

// A far end that never stops sending: the run ends at its count with memory
// bounded, and says the far end flooded; a flood before the set-up is
// answered is held to the set-up's bound.
TEST(CliRogueServer, AFloodIsBoundedAndNamed)
{
    const std::string Bytes256 = EveryByte();
    TRogueServer Server([&Bytes256](const TRogueServer& Self, int Fd, int) { Self.Flood(Fd, Bytes256); });
    const QString Tcp = QString::fromStdString(Server.Url("tcp"));
    const QString Telnet = QString::fromStdString(Server.Url("rfc2217"));
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("summary.json");
    struct TCase {
        const char* Name;
        QStringList Arguments;
        int Exit;
        std::string Said;
    };
    const std::vector<TCase> Cases{
        {"echo",
         {"echo", "--out", Tcp, "--in", Tcp, "--count", "3", "--summary-json", Json},
         1,
         "the far end flooded: "},
        {"pairs", {"pairs", "--out", Tcp, "--count", "2", "--summary-json", Json}, 0, "pairs written: 2"},
        {"loop",
         {"loop", "--port", Tcp, "--bytes", "5000", "--summary-json", Json},
         1,
         "FAILED: the far end flooded: "},
        {"set-up",
         {"echo", "--out", Telnet, "--in", Telnet, "--count", "1", "--summary-json", Json},
         2,
         "did not answer the telnet options within 3000 ms"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        QFile::remove(Json);
        const TWatchedRun R = Watch(C.Arguments);
        EXPECT_EQ(R.Exit, C.Exit) << R.Err;
        EXPECT_NE(R.Err.find(C.Said), std::string::npos) << R.Err;
        EXPECT_LT(R.PeakKb, MemoryBoundKb);
        EXPECT_LT(R.Seconds, 15.0);
        const QJsonObject S = testsupport::SummaryAt(Json);
        if (std::string(C.Name) == "echo") {
            EXPECT_GT(S["dropped_bytes"].toDouble(), 0);
        } else if (std::string(C.Name) == "loop") {
            EXPECT_TRUE(S["wires"].toArray()[0].toObject()["flooded"].toBool());
        }
    }
}

// A server that takes the connection and never answers, or answers each step
// of the set-up nearly as late as the bound allows: a signal is answered
// within a second, as an interruption, with its status.
TEST(CliRogueServer, ASignalIsAnsweredWhileAServerIsWaitedFor)
{
    TRogueServer Silent([](const TRogueServer& Self, int Fd, int) { Self.Silent(Fd); });
    // Four of them: a network port is in one pair only.
    std::vector<std::unique_ptr<TRogueServer>> Late;
    for (int I = 0; I < 4; ++I)
        Late.push_back(std::make_unique<TRogueServer>(
            [](const TRogueServer& Self, int Fd, int) { Self.AgreeAndEcho(Fd, 2800ms, 60s); }));
    const auto L = [&Late](int I) { return QString::fromStdString(Late[I]->Url("rfc2217")); };
    // Its first connection works for a second, then closes; later ones are silent: the reconnect's wait.
    TRogueServer Goes([](const TRogueServer& Self, int Fd, int Client) {
        if (Client == 0)
            Self.AgreeAndEcho(Fd, 0ms, 1000ms);
        else
            Self.Silent(Fd);
    });
    const QString S = QString::fromStdString(Silent.Url("rfc2217"));
    const QString G = QString::fromStdString(Goes.Url("rfc2217"));
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("summary.json");
    struct TCase {
        const char* Name;
        QStringList Arguments;
        int Signal;
        bool Summary;
        std::chrono::milliseconds SignalAt = 1000ms;
    };
    const std::vector<TCase> Cases{
        {"echo, silent",
         {"echo", "--out", S, "--in", S, "--count", "3", "--summary-json", Json},
         SIGINT,
         true},
        {"echo, four late pairs",
         {"echo", "--pair", L(0) + ":" + L(1), "--pair", L(2) + ":" + L(3), "--summary-json", Json},
         SIGTERM,
         true},
        {"loop, late", {"loop", "--port", L(0), "--summary-json", Json}, SIGHUP, true},
        {"lines, late", {"lines", "--port", L(1)}, SIGTERM, false},
        {"pairs, reconnecting",
         {"pairs", "--out", G, "--duration", "30", "--reconnect", "20", "--summary-json", Json},
         SIGINT,
         true,
         2500ms},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        QFile::remove(Json);
        const TWatchedRun R = Watch(C.Arguments, C.SignalAt, C.Signal);
        EXPECT_EQ(R.Exit, 128 + C.Signal) << R.Err;
        EXPECT_LT(R.AfterSignal, 1.0) << R.Err;
        EXPECT_NE(R.Err.find("interrupted by SIG"), std::string::npos) << R.Err;
        if (!C.Summary)
            continue;
        const QJsonObject Summary = testsupport::SummaryAt(Json);
        EXPECT_EQ(Summary["exit_status"].toInt(), 128 + C.Signal);
        EXPECT_TRUE(Summary["why"].toString().startsWith("interrupted by SIG"))
            << Summary["why"].toString().toStdString();
    }
}

// A server whose answers no line can hold (a rate of 0): every command
// refuses the port, naming the value, and no figure is made from it.
TEST(CliRogueServer, AServersNonsenseLineIsRefused)
{
    TRogueServer Server(
        [](const TRogueServer& Self, int Fd, int) { Self.AgreeAndEcho(Fd, 0ms, 30s, std::uint32_t{0}); });
    const QString U = QString::fromStdString(Server.Url("rfc2217"));
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("summary.json");
    const std::vector<QStringList> Commands{
        {"loop", "--port", U, "--duration", "2", "--summary-json", Json},
        {"echo", "--out", U, "--in", U, "--count", "2", "--summary-json", Json}};
    for (const QStringList& Command : Commands) {
        SCOPED_TRACE(Command.front().toStdString());
        QFile::remove(Json);
        const TWatchedRun R = Watch(Command);
        EXPECT_EQ(R.Exit, 2) << R.Err;
        EXPECT_NE(R.Err.find("answered SET-BAUDRATE with 0, which is no rate"), std::string::npos) << R.Err;
        const QJsonObject S = testsupport::SummaryAt(Json);
        // The port's cause, wherever the command's summary keeps it.
        const QByteArray Text = QJsonDocument(S).toJson();
        EXPECT_NE(Text.indexOf("\"server-refused\""), -1) << Text.toStdString();
    }
}

// A server that goes as the port is opened (after the set-up, before the
// line is set) is a network cause, not the driver's.
TEST(CliRogueServer, AServerGoneAsThePortOpensIsANetworkCause)
{
    // Two batches answered: the line asked for, the purge.
    TRogueServer Server(
        [](const TRogueServer& Self, int Fd, int) { Self.AgreeAndEcho(Fd, 0ms, 30s, {}, 2); });
    const QString U = QString::fromStdString(Server.Url("rfc2217"));
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("summary.json");
    const TWatchedRun R = Watch({"pairs", "--out", U, "--count", "1", "--summary-json", Json});
    EXPECT_EQ(R.Exit, 2) << R.Err;
    EXPECT_EQ(R.Err.find("the driver refused it"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("closed the connection as the port was opened"), std::string::npos) << R.Err;
    const QByteArray Text = QJsonDocument(testsupport::SummaryAt(Json)).toJson();
    EXPECT_NE(Text.indexOf("\"connection-closed\""), -1) << Text.toStdString();
}

// A network port that goes away and comes back only after the time
// allowed, its connection and set-up counted: the run ends 2, the outage
// not recovered, for the test runs and the cable test alike.
TEST(CliRogueServer, AServerBackPastTheReconnectLimitEndsTheRun)
{
    QTemporaryDir Dir;
    const QString Json = Dir.filePath("summary.json");
    // Each opens the port once: the pairs its out port, the cable test its plug.
    const std::vector<QStringList> Commands{{"pairs", "--duration", "30"},
                                            {"loop", "--duration", "30", "--rate", "2000"}};
    for (const QStringList& Command : Commands) {
        SCOPED_TRACE(Command.front().toStdString());
        // The first connection works for 2 s, then closes; later ones answer each step 1.5 s late.
        TRogueServer Server([](const TRogueServer& Self, int Fd, int Client) {
            if (Client == 0)
                Self.AgreeAndEcho(Fd, 0ms, 2000ms);
            else
                Self.AgreeAndEcho(Fd, 1500ms, 60s);
        });
        const QString U = QString::fromStdString(Server.Url("rfc2217"));
        const QStringList Ports
            = Command.front() == "pairs" ? QStringList{"--out", U} : QStringList{"--port", U};
        const TWatchedRun R = Watch(QStringList{Command.front()} + Ports + Command.mid(1)
                                    + QStringList{"--reconnect", "2", "--summary-json", Json});
        EXPECT_EQ(R.Exit, 2) << R.Err;
        EXPECT_NE(R.Err.find("did not come back within 2 s: it was back after "), std::string::npos) << R.Err;
        EXPECT_LT(R.Seconds, 25.0);
        const QJsonArray Outages = testsupport::SummaryAt(Json)["outages"].toArray();
        ASSERT_EQ(Outages.size(), 1);
        EXPECT_FALSE(Outages[0].toObject()["recovered"].toBool());
    }
}

// The window with both its ports linked to flooding servers: it keeps
// answering, memory stays bounded, the probes time out and no error is
// raised; Disconnect ends it.
using WindowRogueServer = testsupport::WindowFixture;

TEST_F(WindowRogueServer, FloodingPortsLeaveTheWindowAnsweringWithMemoryBounded)
{
    const std::string Bytes256 = EveryByte();
    const auto Flood = [&Bytes256](const TRogueServer& Self, int Fd, int) { Self.Flood(Fd, Bytes256); };
    TRogueServer Out(Flood);
    TRogueServer In(Flood);
    ASSERT_EQ(::symlink(Out.Url("tcp").c_str(), (Ports.Path() + "/com9").c_str()), 0);
    ASSERT_EQ(::symlink(In.Url("tcp").c_str(), (Ports.Path() + "/com7").c_str()), 0);
    const std::size_t Before = testsupport::ResidentBytes();
    Choose(0, "9", "7");
    Click();
    ASSERT_TRUE(Form->Run().TestTime().Enabled()) << LogLines().back();
    const auto Stall = testsupport::LongestStall([] { return false; }, 3500ms);
    Click();
    EXPECT_LT(Stall, 1000ms) << "the window stopped answering";
    EXPECT_LT(testsupport::ResidentBytes(), Before + 128U * 1024 * 1024) << "memory grew with the flood";
    EXPECT_GE(CountStamped("Timeout."), 2U);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    EXPECT_EQ(LogLines().back().substr(LogLines().back().size() - 13), "Disconnected.");
}

} // namespace
