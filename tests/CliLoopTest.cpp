// portbench-cli loop against the virtual device's wires: loopback plugs and
// a null-modem cable on pseudo-terminals, with the bytes the wire dropped,
// changed or added at places the test chose, held against what loop counted
// and where it placed the first fault.

#include "support/Cli.h"
#include "support/JUnitCount.h"
#include "support/PtyPorts.h"
#include "support/VirtualDevice.h"
#include "testkit/BuiltPaths.h"
#include "testkit/EventLoop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::Cli;
using testsupport::TCliResult;
using testsupport::TVirtualDevice;
using testsupport::WireCounts;

struct TFaultCase {
    const char* Name;
    QStringList Device;   // the wire's arguments
    QStringList Loop;     // loop's wires
    QStringList Commands; // faults, armed before the run
    // Per wire, in loop's order: the stream that feeds it, and the first fault expected ("" for none).
    std::vector<std::pair<std::string, std::pair<const char*, qint64>>> Wires;
    int Exit;
};

class CliLoopFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(CliLoopFaults, AreCountedWhereTheWirePutThem)
{
    const TFaultCase& C = GetParam();
    TVirtualDevice Device(QStringList{"--control"} + C.Device + QStringList{"wire"});
    for (const QString& Command : C.Commands)
        Device.Command(Command.toStdString());
    // The faults are armed once the record says so.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const std::string R = Device.Record();
        return static_cast<int>(std::count(R.begin(), R.end(), '\n')) >= C.Commands.size();
    }));
    const QTemporaryDir Dir;
    const QString Json = Dir.path() + "/s.json";
    const QString JUnit = Dir.path() + "/j.xml";
    const TCliResult R = Cli(
        QStringList{"loop", "--seed", "11", "--bytes", "20000", "--summary-json", Json, "--junit", JUnit}
        + C.Loop);
    EXPECT_EQ(R.Exit, C.Exit) << R.Out << R.Err;
    Device.Terminate();
    const auto Counts = WireCounts(Device.Record());
    const QJsonArray Wires = testsupport::SummaryAt(Json)["wires"].toArray();
    ASSERT_EQ(Wires.size(), static_cast<qsizetype>(C.Wires.size())) << R.Out;
    int Failed = 0;
    for (qsizetype W = 0; W < Wires.size(); ++W) {
        const QJsonObject L = Wires[W].toObject();
        const auto& [From, First] = C.Wires[static_cast<std::size_t>(W)];
        SCOPED_TRACE(L["name"].toString().toStdString());
        ASSERT_TRUE(Counts.count(From)) << Device.Record();
        const QJsonObject& D = Counts.at(From);
        // Every count of loop's against the wire's own.
        EXPECT_EQ(L["received"].toInteger(), D["delivered"].toInteger());
        EXPECT_EQ(L["sent"].toInteger(), D["received"].toInteger());
        EXPECT_EQ(L["lost"].toInteger(), D["dropped"].toInteger());
        EXPECT_EQ(L["changed"].toInteger(), D["changed"].toInteger());
        EXPECT_EQ(L["extra"].toInteger(), D["added"].toInteger());
        EXPECT_EQ(L["seed"].toInteger(), 11);
        EXPECT_EQ(L["round_trip_ms"].toObject()["count"].toInt(), 50);
        if (std::string(First.first).empty()) {
            EXPECT_TRUE(L["first_fault"].isNull());
            EXPECT_EQ(L["verdict"].toString(), "clean");
        } else {
            ++Failed;
            const QJsonObject F = L["first_fault"].toObject();
            EXPECT_EQ(F["kind"].toString().toStdString(), First.first);
            EXPECT_EQ(F["offset"].toInteger(), First.second);
        }
    }
    // One JUnit case a wire, each with its own verdict.
    const auto [Cases, Failures] = testsupport::JUnitCasesAndFailures(JUnit);
    EXPECT_EQ(Cases, Wires.size());
    EXPECT_EQ(Failures, Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Wires, CliLoopFaults,
    ::testing::Values(
        TFaultCase{"PlugClean", {}, {"--port", "9"}, {}, {{"out", {"", 0}}}, 0},
        TFaultCase{"PlugOneOfEach",
                   {},
                   {"--port", "9"},
                   {"drop 5000", "change 7000", "add 9000"},
                   {{"out", {"lost", 5000}}},
                   1},
        // Too near the end for the check to place before the timed blocks: they come back whole.
        TFaultCase{"PlugALossNearTheEnd", {}, {"--port", "9"}, {"drop 19990"}, {{"out", {"lost", 19990}}}, 1},
        TFaultCase{"CableARunLost",
                   {"--cable"},
                   {"--out", "9", "--in", "7"},
                   {"drop 3000", "drop 3001", "drop 3002", "drop 3003", "drop 3004"},
                   {{"out", {"lost", 3000}}},
                   1},
        // Both ways over one cable at once: each port carries one wire out and the other back.
        TFaultCase{"CableBothWaysAChangeComingBack",
                   {"--cable"},
                   {"--out", "9", "--in", "7", "--out", "7", "--in", "9"},
                   {"change 100 in", "add 19999 in"},
                   {{"out", {"", 0}}, {"in", {"changed", 100}}},
                   1},
        TFaultCase{"TwoPlugsOneFaulty",
                   {},
                   {"--port", "9", "--port", "7"},
                   {"drop 0 in"},
                   {{"out", {"", 0}}, {"in", {"lost", 0}}},
                   1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A wire that gives nothing back says so in one line, plug or cable.
TEST(CliLoop, NothingBackIsSaidPlainly)
{
    const std::vector<std::tuple<QStringList, QStringList, std::string>> Cases{
        {{"silent"}, {"--port", "9"}, "FAILED: nothing came back on COM9: no loopback, or a broken wire\n"},
        {{"silent"},
         {"--out", "9", "--in", "7"},
         "FAILED: nothing came back on COM7 from COM9: no cable, or a broken wire\n"}};
    for (const auto& [DeviceArgs, LoopArgs, Says] : Cases) {
        SCOPED_TRACE(Says);
        TVirtualDevice Device(DeviceArgs);
        const QTemporaryDir Dir;
        const TCliResult R
            = Cli(QStringList{"loop", "--bytes", "2000", "--junit", Dir.path() + "/j.xml"} + LoopArgs);
        EXPECT_EQ(R.Exit, 1) << R.Err;
        EXPECT_NE(R.Out.find(Says), std::string::npos) << R.Out;
        QFile X(Dir.path() + "/j.xml");
        ASSERT_TRUE(X.open(QIODevice::ReadOnly));
        EXPECT_TRUE(X.readAll().contains("<failure type=\"nothing-back\""));
    }
}

// Each wire sends a stream of its own, so that wiring other than given is
// found and named: loopback plugs where a cable should be (one wire, and
// both ways as a null-modem cable would be tested), and two cables crossed.
// The same two cables wired as given pass.
TEST(CliLoop, WiringOtherThanGivenIsFoundAndNamed)
{
    TVirtualDevice Plugs({"wire"});
    TVirtualDevice CableA({"--cable", "--out", "1", "--in", "2", "wire"});
    TVirtualDevice CableB({"--cable", "--out", "3", "--in", "4", "wire"});
    const testsupport::TJoinedPorts Ports(
        {{&CableA, 1}, {&CableA, 2}, {&CableB, 3}, {&CableB, 4}, {&Plugs, 9}, {&Plugs, 7}});
    struct TCase {
        QStringList Loop;
        int Exit;
        // Per wire: its verdict, where its bytes arrived and whose it got ("" for none).
        std::vector<std::tuple<std::string, std::string, std::string>> Wires;
    };
    const std::vector<TCase> Cases{
        {{"--out", "9", "--in", "7"},
         1,
         {{"COM9's bytes came back on COM9 itself (a loopback plug?), not on COM7", "COM9", ""}}},
        {{"--out", "9", "--in", "7", "--out", "7", "--in", "9"},
         1,
         {{"COM9's bytes came back on COM9 itself (a loopback plug?), not on COM7", "COM9", "COM7"},
          {"COM7's bytes came back on COM7 itself (a loopback plug?), not on COM9", "COM7", "COM9"}}},
        {{"--out", "1", "--in", "4", "--out", "3", "--in", "2"},
         1,
         {{"the bytes sent on COM1 arrive at COM2, not COM4: the cables are crossed", "COM2", "COM3"},
          {"the bytes sent on COM3 arrive at COM4, not COM2: the cables are crossed", "COM4", "COM1"}}},
        {{"--out", "1", "--in", "2", "--out", "3", "--in", "4"}, 0, {{"clean", "", ""}, {"clean", "", ""}}},
    };
    const QTemporaryDir Dir;
    const QString Json = Dir.path() + "/s.json";
    const QString JUnit = Dir.path() + "/j.xml";
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Loop.join(' ').toStdString());
        const TCliResult R
            = Cli(QStringList{"loop", "--bytes", "3000", "--summary-json", Json, "--junit", JUnit} + C.Loop);
        EXPECT_EQ(R.Exit, C.Exit) << R.Out << R.Err;
        const QJsonArray Wires = testsupport::SummaryAt(Json)["wires"].toArray();
        ASSERT_EQ(Wires.size(), static_cast<qsizetype>(C.Wires.size())) << R.Out;
        const auto Port = [](const QJsonValue& V) {
            const std::string Label = V.toString().toStdString();
            return Label.substr(0, Label.find(' '));
        };
        for (qsizetype W = 0; W < Wires.size(); ++W) {
            const QJsonObject L = Wires[W].toObject();
            const auto& [Verdict, ArrivedAt, CarriedFrom] = C.Wires[static_cast<std::size_t>(W)];
            EXPECT_EQ(L["verdict"].toString().toStdString(), Verdict);
            EXPECT_EQ(L["failed"].toBool(), Verdict != "clean");
            EXPECT_EQ(Port(L["arrived_at"]), ArrivedAt);
            EXPECT_EQ(Port(L["carried_from"]), CarriedFrom);
            EXPECT_NE(R.Out.find("  " + std::string(Verdict == "clean" ? "" : "FAILED: ") + Verdict + "\n"),
                      std::string::npos)
                << R.Out;
        }
        const auto [Cases, Failures] = testsupport::JUnitCasesAndFailures(JUnit);
        EXPECT_EQ(Failures, C.Exit == 0 ? 0 : Wires.size());
        QFile X(JUnit);
        ASSERT_TRUE(X.open(QIODevice::ReadOnly));
        EXPECT_EQ(X.readAll().contains("<failure type=\"wiring\""), C.Exit != 0);
    }
}

// Against a wire paced at 19200 8N1 (1920 characters a second) the figures
// are the line's: a share of it no larger than the line allows, and a
// 16-byte block's round trip no shorter than its wire time. The same wire
// taken for 115200 (a driver that did not take the rate) runs at about
// 19200 and fails; taken for 9600 it carries more than that line could, as
// does an unpaced pty. --rate holds the sending below the line, and a
// stream held back so proves no other rate.
TEST(CliLoop, TheRateTheLineRunsIsMeasuredAndAnotherRateFails)
{
    TVirtualDevice Device({"--line", "19200,8N1", "wire"});
    const QTemporaryDir Dir;
    const QString Json = Dir.path() + "/s.json";
    const TCliResult R
        = Cli({"loop", "--port", "9", "--line", "19200,8N1", "--bytes", "3840", "--summary-json", Json});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    const QJsonObject L = testsupport::SummaryAt(Json)["wires"].toArray()[0].toObject();
    EXPECT_EQ(L["line"].toString(), "19200,8N1");
    EXPECT_GT(L["line_share"].toDouble(), 0.5);
    EXPECT_LT(L["line_share"].toDouble(), 1.02);
    EXPECT_EQ(L["rate"]["verdict"].toString(), "carried");
    EXPECT_TRUE(L["rate"]["judged"].toBool());
    // The block's first byte leaves at once, its last 15 character times later.
    EXPECT_GE(L["round_trip_ms"].toObject()["p50"].toDouble(), 15 * 1000.0 / 1920 - 0.1);
    EXPECT_NE(R.Out.find("% of 19200,8N1\n"), std::string::npos) << R.Out << Device.Output();

    struct TCase {
        QStringList Loop;
        int Exit;
        const char* Verdict;
        int RunsAt;
        const char* Says;
    };
    TVirtualDevice Unpaced({"--out", "3", "--in", "4", "wire"});
    const testsupport::TJoinedPorts Ports({{&Device, 9}, {&Device, 7}, {&Unpaced, 3}});
    const std::vector<TCase> Cases{
        {{"--port", "9", "--line", "115200,8N1", "--bytes", "3840"},
         1,
         "other-rate",
         19200,
         "FAILED: runs at about 19200 baud, not 115200: the driver or the adapter did not take the rate\n"},
        {{"--port", "7", "--line", "9600,8N1", "--bytes", "3840"},
         0,
         "faster-than-the-line",
         0,
         ", faster than 9600 baud can carry: not paced by a wire"},
        {{"--port", "3", "--line", "115200,8N1", "--bytes", "100000"},
         0,
         "faster-than-the-line",
         0,
         ", faster than 115200 baud can carry: not paced by a wire"},
        // Held to 800 bytes a second below the 1920 it could carry: not judged, the wire's pace unknown.
        {{"--port", "9", "--line", "115200,8N1", "--rate", "800", "--bytes", "1600"},
         0,
         "carried",
         0,
         "% of 115200,8N1\n"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Loop.join(' ').toStdString());
        const TCliResult Run = Cli(QStringList{"loop", "--summary-json", Json} + C.Loop);
        EXPECT_EQ(Run.Exit, C.Exit) << Run.Out << Run.Err;
        EXPECT_NE(Run.Out.find(C.Says), std::string::npos) << Run.Out;
        const QJsonObject W = testsupport::SummaryAt(Json)["wires"].toArray()[0].toObject();
        const QJsonObject Rate = W["rate"].toObject();
        EXPECT_EQ(Rate["verdict"].toString().toStdString(), C.Verdict);
        EXPECT_EQ(Rate["runs_at_baud"].toInt(), C.RunsAt);
        EXPECT_EQ(W["failed"].toBool(), C.Exit != 0);
        // No share over the whole line is ever said.
        EXPECT_EQ(Run.Out.find("% of the line"), std::string::npos) << Run.Out;
        if (C.Loop.contains("--rate")) {
            EXPECT_FALSE(Rate["judged"].toBool());
            EXPECT_LT(W["bytes_per_second"].toDouble(), 800 * 1.05);
            EXPECT_GT(W["seconds"].toDouble(), 1.5);
        }
    }
}

// --pause stops the reader mid-stream while the sender goes on. A pty holds
// the sender back by itself, so flow control set proves nothing there; a
// pause that the buffers absorb exercised nothing; bytes lost with flow
// control set are its failure. Without flow control the pause says what the
// line did.
TEST(CliLoop, APausedReaderShowsWhatHoldsTheSender)
{
    TVirtualDevice Unpaced({"--control", "wire"});
    Unpaced.Command("drop 30000 in");
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return Unpaced.Record().find("\"armed\"") != std::string::npos; }));
    TVirtualDevice Paced({"--out", "3", "--in", "4", "--line", "115200,8N1", "wire"});
    const testsupport::TJoinedPorts Ports({{&Unpaced, 9}, {&Unpaced, 7}, {&Paced, 3}});
    struct TCase {
        QStringList Loop;
        int Exit;
        const char* Verdict;
        bool HeldBack;
        const char* Says;
    };
    const std::vector<TCase> Cases{
        {{"--port", "9", "--line", "115200,8N1", "--duration", "2"},
         0,
         "no-flow-control",
         true,
         "with no flow control set: the port holds it back by itself (a pseudo-terminal, a network port)\n"},
        {{"--port", "9", "--line", "115200,8N1,rtscts", "--duration", "2"},
         1,
         "not-proven",
         true,
         "FAILED: flow control not proven: the sender was held back after "},
        // The second half of 40000 bytes sent once the pause began: the pty's and the wire's buffers take
        // them all.
        {{"--port", "3", "--line", "115200,8N1,xonxoff", "--bytes", "40000"},
         1,
         "not-exercised",
         false,
         "FAILED: flow control not exercised: the reader paused 1.0 s and the driver and the device held "
         "all "},
        // The wire drops its byte 30000 of what comes back on COM7, after the pause began at 20000.
        {{"--port", "7", "--line", "115200,8N1,rtscts", "--bytes", "40000"},
         1,
         "did-not-hold",
         false,
         "FAILED: flow control did not hold: 1 byte lost from when the reader paused (1.0 s); is RTS/CTS "
         "wired?\n"},
    };
    const QTemporaryDir Dir;
    const QString Json = Dir.path() + "/s.json";
    const QString JUnit = Dir.path() + "/j.xml";
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Loop.join(' ').toStdString());
        const TCliResult R
            = Cli(QStringList{"loop", "--pause", "1", "--summary-json", Json, "--junit", JUnit} + C.Loop);
        EXPECT_EQ(R.Exit, C.Exit) << R.Out << R.Err;
        EXPECT_NE(R.Out.find(C.Says), std::string::npos) << R.Out;
        const QJsonObject Flow
            = testsupport::SummaryAt(Json)["wires"].toArray()[0].toObject()["flow_control"].toObject();
        EXPECT_EQ(Flow["verdict"].toString().toStdString(), C.Verdict);
        EXPECT_NEAR(Flow["paused_s"].toDouble(), 1.0, 0.2);
        if (std::string(C.Verdict) != "did-not-hold") {
            EXPECT_EQ(Flow["held_back"].toBool(), C.HeldBack);
        }
        QFile X(JUnit);
        ASSERT_TRUE(X.open(QIODevice::ReadOnly));
        EXPECT_EQ(X.readAll().contains("<failure type=\"flow-control\""), C.Exit != 0);
    }
}

// A wire that stalls mid-stream holds its bytes: nothing is lost, the test
// waits. One that goes away ends the test as an error of the run.
TEST(CliLoop, AStallIsWaitedForAndAVanishedWireEndsTheTest)
{
    TVirtualDevice Device({"--control", "--line", "19200,8N1", "wire"});
    // What the wire has taken of the stream from the port so far, as it
    // counts it once it has read the command (a line for each stream).
    const auto Received = [&Device] {
        const auto Noted = [&Device] {
            const std::string Record = Device.Record();
            std::size_t N = 0;
            for (std::size_t At = 0; (At = Record.find("\"event\": \"counts\"", At)) != std::string::npos;
                 ++At)
                ++N;
            return N;
        };
        const std::size_t Before = Noted();
        Device.Command("counts");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Noted() >= Before + 2; }));
        return testsupport::WireCounts(Device.Record())["out"]["received"].toInteger();
    };
    const QTemporaryDir Dir;
    QProcess Loop;
    Loop.start(QString(testkit::built::Cli), {"loop", "--port", "9", "--bytes", "4000"});
    ASSERT_TRUE(Loop.waitForStarted());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Received() > 0; }, std::chrono::seconds(10)))
        << "the stream never began";
    Device.Command("stall");
    const auto AtStall = Received();
    // A second's stall, the stream held all along it.
    QThread::msleep(1000);
    EXPECT_EQ(Received(), AtStall) << "the wire took bytes while stalled";
    Device.Command("resume");
    ASSERT_TRUE(Loop.waitForFinished(30000));
    const std::string Out = Loop.readAllStandardOutput().toStdString();
    EXPECT_EQ(Loop.exitCode(), 0) << Out;
    EXPECT_NE(Out.find("lost 0, changed 0, extra 0"), std::string::npos) << Out;
    EXPECT_GT(AtStall, 0);
    EXPECT_LT(AtStall, 4000) << "the stall came after the stream";
    EXPECT_GE(Received(), 4000);

    Loop.start(QString(testkit::built::Cli), {"loop", "--port", "9", "--duration", "20"});
    ASSERT_TRUE(Loop.waitForStarted());
    const auto Before = Received();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Received() > Before; }, std::chrono::seconds(10)))
        << "the second stream never began";
    Device.Command("vanish");
    ASSERT_TRUE(Loop.waitForFinished(10000)) << "a test whose wire went away ends";
    EXPECT_EQ(Loop.exitCode(), 2);
    EXPECT_NE(Loop.readAllStandardOutput().toStdString().find("FAILED: the device went away during the test"),
              std::string::npos);
}

// On a 300-baud wire a second holds 30 bytes: a signal ends the run at
// once, not after the backlog, and what it left on the wire is set aside by
// the next run, which finds the wire clean; --duration is the stream's, with
// the timed blocks and the last bytes back (a second or so each) after it.
TEST(CliLoop, ASlowLineEndsAtASignalAndHoldsItsDuration)
{
    TVirtualDevice Device({"--line", "300,8N1", "wire"});
    const QTemporaryDir Dir;
    QProcess Loop;
    Loop.start(QString(testkit::built::Cli),
               {"loop", "--port", "9", "--line", "300,8N1", "--duration", "100"});
    ASSERT_TRUE(Loop.waitForStarted());
    QThread::msleep(1500);
    QElapsedTimer SinceSignal;
    SinceSignal.start();
    ::kill(static_cast<pid_t>(Loop.processId()), SIGINT);
    ASSERT_TRUE(Loop.waitForFinished(30000));
    EXPECT_LT(SinceSignal.elapsed(), 5000) << "a signal waited out the bytes on their way";
    EXPECT_EQ(Loop.exitCode(), 130);
    const std::string Out = Loop.readAllStandardOutput().toStdString();
    EXPECT_NE(Out.find("lost 0, changed 0, extra 0"), std::string::npos) << Out;

    const QString Json = Dir.path() + "/s.json";
    QElapsedTimer Run;
    Run.start();
    const TCliResult R
        = Cli({"loop", "--port", "9", "--line", "300,8N1", "--duration", "3", "--summary-json", Json},
              QProcessEnvironment::systemEnvironment(), 60000);
    EXPECT_LT(Run.elapsed(), 10000) << "--duration 3 on a slow line";
    EXPECT_EQ(R.Exit, 0) << R.Out << R.Err;
    const QJsonObject L = testsupport::SummaryAt(Json)["wires"].toArray()[0].toObject();
    EXPECT_EQ(L["lost"].toInt() + L["extra"].toInt() + L["changed"].toInt(), 0) << R.Out;
    EXPECT_EQ(L["unjudged"].toInt(), 0) << R.Out;
}

// A far end that answers the pattern with noise, 100 kB a second: the noise
// is counted as such, and no timed block is back before it was sent.
TEST(CliLoop, NoiseIsNeverTimedAsABlockBack)
{
    const testsupport::TPtyPort Port;
    std::atomic<bool> Done{false};
    std::thread Noise([&Port, &Done] {
        std::mt19937 Random(7);
        std::string Chunk(1000, '\0');
        while (!Done) {
            for (char& C : Chunk)
                C = static_cast<char>(Random());
            pollfd P{Port.Master(), POLLOUT, 0};
            if (::poll(&P, 1, 10) == 1)
                (void)!::write(Port.Master(), Chunk.data(), Chunk.size());
            (void)Port.ReadAvailable();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const QTemporaryDir Dir;
    const QString Json = Dir.path() + "/s.json";
    const TCliResult R = Cli({"loop", "--port", QString::fromStdString(Port.SlavePath()), "--duration", "2",
                              "--summary-json", Json});
    Done = true;
    Noise.join();
    EXPECT_EQ(R.Exit, 1) << R.Out << R.Err;
    const QJsonObject L = testsupport::SummaryAt(Json)["wires"].toArray()[0].toObject();
    EXPECT_GT(L["extra"].toInt() + L["changed"].toInt(), 0) << R.Out;
    const QJsonObject Trip = L["round_trip_ms"].toObject();
    for (const char* Figure : {"p50", "p99", "max"}) {
        if (Trip.contains(Figure)) {
            EXPECT_GE(Trip[Figure].toDouble(), 0.0) << Figure << ": " << R.Out;
        }
    }
}

} // namespace
