// --reconnect through the built companion, against the virtual device's
// vanish and return (both its ports go and come back under their names, on
// new pseudo-terminals): the run goes on through each outage, counts it apart
// from the device's faults, and gives up with 2 on a port that stays away.

#include "support/Cli.h"
#include "support/VirtualDevice.h"
#include "testkit/BuiltPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::TVirtualDevice;

// A report that cannot be opened leaves Summary or JUnit empty. Missing keys of an empty object
// convert to 0, false or an empty array, so a check for zero tells something only beside one that
// needs a real value.
struct TRun {
    int Exit = -1;
    std::string Err;
    QJsonObject Summary;
    std::string JUnit;
};

// The companion run with Args while Script plays the device's outages.
template <typename TScript>
TRun RunThrough(const QStringList& Args, TScript Script)
{
    const QTemporaryDir Dir;
    const QString Json = Dir.path() + "/s.json";
    const QString Xml = Dir.path() + "/r.xml";
    QProcess P;
    P.start(QString(testkit::built::Cli), Args + QStringList{"--summary-json", Json, "--junit", Xml});
    EXPECT_TRUE(P.waitForStarted());
    Script();
    EXPECT_TRUE(P.waitForFinished(60000));
    testsupport::ExpectSummaryFitsSchema(Json);
    QFile J(Json), X(Xml);
    TRun R{P.exitCode(), P.readAllStandardError().toStdString(), {}, {}};
    if (J.open(QIODevice::ReadOnly))
        R.Summary = QJsonDocument::fromJson(J.readAll()).object();
    if (X.open(QIODevice::ReadOnly))
        R.JUnit = X.readAll().toStdString();
    return R;
}

void Outage(TVirtualDevice& Device, int AwayMs)
{
    Device.Command("vanish");
    QThread::msleep(static_cast<unsigned long>(AwayMs));
    Device.Command("return");
}

// The search resumes one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& Text, const std::string& What)
{
    std::size_t N = 0;
    for (std::size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
        ++N;
    return N;
}

} // namespace

TEST(CliReconnect, EchoGoesOnThroughTwoOutagesAndCountsThemApart)
{
    TVirtualDevice Device({"--control", "echo"});
    // Both outages, 1.2 s and 0.6 s, stay well under the 5 s limit given to --reconnect.
    const TRun R = RunThrough({"echo", "--count", "60", "--reconnect", "5"}, [&] {
        QThread::msleep(700);
        Outage(Device, 1200);
        QThread::msleep(800);
        Outage(Device, 600);
    });
    ASSERT_EQ(R.Exit, 0) << R.Err;
    const QJsonObject& S = R.Summary;
    EXPECT_EQ(S["judged"].toInt(), 60);
    EXPECT_EQ(S["clean"].toInt(), 60) << "an outage is no fault of the device";
    EXPECT_EQ(S["timeouts"].toInt(), 0);
    EXPECT_EQ(S["written_short"].toInt(), 0);
    const QJsonArray Outages = S["outages"].toArray();
    ASSERT_EQ(Outages.size(), 2) << R.Err;
    int Lost = 0;
    for (const QJsonValue O : Outages) {
        EXPECT_TRUE(O["recovered"].toBool());
        EXPECT_EQ(O["ports"].toArray(), (QJsonArray{"COM9", "COM7"}))
            << "both ports gone at once: one outage";
        // The shorter outage lasts 0.6 s; half of that leaves room for a loss noticed late.
        EXPECT_GT(O["seconds"].toDouble(), 0.3);
        Lost += O["lost"].toInt();
    }
    EXPECT_GT(Outages[0]["seconds"].toDouble(), Outages[1]["seconds"].toDouble());
    // With one probe lost in each outage, Lost is 2 and 62 probes must have been sent; the JUnit
    // report then holds 2 skipped cases.
    EXPECT_EQ(S["probes_sent"].toInt(), 60 + Lost) << "each probe sent is judged or lost to an outage";
    // The device saw the probes judged, and perhaps one an outage then took.
    const std::size_t Seen = Count(Device.Record(), "\"event\": \"probe\"");
    EXPECT_GE(Seen, 60U);
    EXPECT_LE(Seen, static_cast<std::size_t>(60 + Lost));
    EXPECT_NE(R.Err.find("outages: 2, "), std::string::npos) << R.Err;
    EXPECT_NE(R.JUnit.find("failures=\"0\" errors=\"0\""), std::string::npos) << R.JUnit;
    EXPECT_EQ(Count(R.JUnit, "<skipped "), static_cast<std::size_t>(Lost)) << R.JUnit;
    EXPECT_EQ(Count(R.JUnit, "name=\"outage "), 2U) << R.JUnit;
}

TEST(CliReconnect, PairsGoOnAndNoPeriodSpansAnOutage)
{
    TVirtualDevice Device({"--control", "gps-sink"});
    const TRun R = RunThrough({"pairs", "--out", "9", "--count", "4", "--reconnect", "5"}, [&] {
        QThread::msleep(1300);
        Outage(Device, 1500);
    });
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Summary["pairs_written"].toInt(), 4);
    EXPECT_EQ(R.Summary["written_short"].toInt(), 0);
    ASSERT_EQ(R.Summary["outages"].toArray().size(), 1) << R.Err;
    // pairs has only its out port, so COM9 stands alone here.
    EXPECT_EQ(R.Summary["outages"][0]["ports"].toArray(), QJsonArray{"COM9"});
    // Pairs go out about a second apart. A period measured across the 1500 ms outage would be at
    // least that long, well over the 1100 allowed.
    EXPECT_LT(R.Summary["period_ms"]["max"].toDouble(), 1100) << "a period ran across the outage";
}

TEST(CliReconnect, APortThatStaysAwayEndsTheRunWithTwo)
{
    TVirtualDevice Device({"--control", "echo"});
    const TRun R = RunThrough({"echo", "--count", "1000", "--reconnect", "1"}, [&] {
        QThread::msleep(500);
        Device.Command("vanish");
    });
    EXPECT_EQ(R.Exit, 2) << R.Err;
    EXPECT_EQ(R.Summary["why"].toString().toStdString(), "COM9 and COM7 did not come back within 1 s")
        << R.Err;
    ASSERT_EQ(R.Summary["outages"].toArray().size(), 1);
    EXPECT_FALSE(R.Summary["outages"][0]["recovered"].toBool());
    EXPECT_EQ(R.Summary["timeouts"].toInt(), 0);
    EXPECT_NE(R.JUnit.find("errors=\"1\""), std::string::npos) << R.JUnit;
}

// Without --reconnect a port gone ends echo and pairs at once with 2, as it
// ends loop: the outage named, not recovered; nothing charged to the device.
TEST(CliReconnect, WithoutItAPortGoneEndsTheRunWithTwo)
{
    struct TCase {
        const char* Mode;
        QStringList Run;
        const char* Why;
    };
    for (const TCase& C :
         {TCase{"echo", {"echo", "--count", "1000"}, "COM9 and COM7 went away during the test, "},
          TCase{"gps-sink", {"pairs", "--out", "9", "--count", "100"}, "COM9 went away during the test, "}}) {
        SCOPED_TRACE(C.Mode);
        TVirtualDevice Device({"--control", C.Mode});
        const TRun R = RunThrough(C.Run, [&] {
            QThread::msleep(1500);
            Device.Command("vanish");
        });
        EXPECT_EQ(R.Exit, 2) << R.Err;
        EXPECT_EQ(R.Summary["why"].toString().toStdString().rfind(C.Why, 0), 0U) << R.Err;
        EXPECT_NE(R.Err.find(std::string("portbench-cli: ") + C.Why), std::string::npos) << R.Err;
        ASSERT_EQ(R.Summary["outages"].toArray().size(), 1) << R.Err;
        EXPECT_FALSE(R.Summary["outages"][0]["recovered"].toBool());
        EXPECT_GT(R.Summary["outages"][0]["started_s"].toDouble(), 1.0);
        EXPECT_EQ(R.Summary["timeouts"].toInt(), 0);
        EXPECT_EQ(R.Summary["written_short"].toInt(), 0);
        EXPECT_EQ(R.Summary["mismatches"].toInt(), 0);
        EXPECT_NE(R.JUnit.find("errors=\"1\""), std::string::npos) << R.JUnit;
    }
}

// The run's time ran out while the ports were away: no clean ending, as JUnit says too.
TEST(CliReconnect, ARunThatEndsWithAPortAwayIsNoCleanEnding)
{
    TVirtualDevice Device({"--control", "echo"});
    const TRun R = RunThrough({"echo", "--duration", "2", "--reconnect", "30"}, [&] {
        QThread::msleep(1000);
        Device.Command("vanish");
    });
    EXPECT_EQ(R.Exit, 2) << R.Err;
    EXPECT_EQ(R.Summary["why"].toString().toStdString(), "COM9 and COM7 were still away when the run ended");
    ASSERT_EQ(R.Summary["outages"].toArray().size(), 1);
    EXPECT_FALSE(R.Summary["outages"][0]["recovered"].toBool());
    EXPECT_NE(R.JUnit.find("errors=\"1\""), std::string::npos) << R.JUnit;
}

// A loop through two outages of its plug: what came back before each is
// judged, what was on its way is lost to it, and the stream after is judged
// as strictly: a byte the wire changes after the second outage is found.
TEST(CliReconnect, LoopGoesOnThroughTwoOutagesAndJudgesWhatCameAfter)
{
    TVirtualDevice Device({"--control", "--line", "115200,8N1", "wire"});
    // At 11520 bytes a second, the wire's byte 30000 comes after the second outage.
    Device.Command("change 30000");
    const TRun R = RunThrough(
        {"loop", "--port", "9", "--line", "115200,8N1", "--duration", "6", "--reconnect", "5"}, [&] {
            QThread::msleep(700);
            Outage(Device, 600);
            QThread::msleep(1200);
            Outage(Device, 400);
        });
    EXPECT_EQ(R.Exit, 1) << R.Err << "the changed byte is the wire's fault";
    const QJsonObject W = R.Summary["wires"][0].toObject();
    EXPECT_EQ(W["changed"].toInt(), 1);
    EXPECT_EQ(W["lost"].toInt(), 0) << "what the outages took is no loss of the wire";
    EXPECT_EQ(W["extra"].toInt(), 0);
    EXPECT_FALSE(W["vanished"].toBool());
    const QJsonArray Outages = R.Summary["outages"].toArray();
    ASSERT_EQ(Outages.size(), 2) << R.Err;
    qint64 Lost = 0;
    for (const QJsonValue O : Outages) {
        EXPECT_TRUE(O["recovered"].toBool());
        EXPECT_EQ(O["ports"].toArray(), QJsonArray{"COM9"});
        Lost += O["lost"].toInteger();
    }
    EXPECT_EQ(W["lost_to_outages"].toInteger(), Lost);
    EXPECT_EQ(W["sent"].toInteger(), W["received"].toInteger() + Lost)
        << "every byte judged or lost to an outage";
    // The wire's own record: it changed one byte, after both outages were over.
    const std::string Record = Device.Record();
    EXPECT_EQ(Count(Record, "\"event\": \"fault\""), 1U) << Record;
    EXPECT_GT(Record.find("\"event\": \"fault\""), Record.rfind("\"event\": \"back\"")) << Record;
    EXPECT_NE(R.JUnit.find("errors=\"0\""), std::string::npos) << R.JUnit;
    EXPECT_EQ(Count(R.JUnit, "name=\"outage "), 2U) << R.JUnit;
}

// A cable tested both ways at once: its two wires share both devices, so
// both wait through the outage and go on on the devices opened again.
TEST(CliReconnect, ACableTestedBothWaysGoesOnThroughAnOutage)
{
    TVirtualDevice Device({"--control", "--cable", "--line", "115200,8N1", "wire"});
    const TRun R = RunThrough({"loop", "--out", "9", "--in", "7", "--out", "7", "--in", "9", "--line",
                               "115200,8N1", "--duration", "3", "--reconnect", "5"},
                              [&] {
                                  QThread::msleep(800);
                                  Outage(Device, 500);
                              });
    ASSERT_EQ(R.Exit, 0) << R.Err;
    ASSERT_EQ(R.Summary["outages"].toArray().size(), 1) << R.Err;
    EXPECT_EQ(R.Summary["outages"][0]["ports"].toArray(), (QJsonArray{"COM9", "COM7"}));
    qint64 Lost = 0;
    for (const QJsonValue V : R.Summary["wires"].toArray()) {
        const QJsonObject W = V.toObject();
        EXPECT_EQ(W["lost"].toInt() + W["changed"].toInt() + W["extra"].toInt(), 0)
            << W["verdict"].toString().toStdString();
        EXPECT_EQ(W["sent"].toInteger(), W["received"].toInteger() + W["lost_to_outages"].toInteger());
        EXPECT_GT(W["received"].toInteger(), 11520) << "the stream went on after the outage";
        Lost += W["lost_to_outages"].toInteger();
    }
    EXPECT_EQ(R.Summary["outages"][0]["lost"].toInteger(), Lost);
}

// A cable whose both ends go at once is one outage of both ports; not back
// in time, or still away when the run's time is up, the run ends with 2.
TEST(CliReconnect, ACableThatStaysAwayEndsTheLoopWithTwo)
{
    struct TCase {
        const char* Name;
        QStringList Args;
        const char* Why;
    };
    const std::vector<TCase> Cases{
        {"given up", {"--duration", "20", "--reconnect", "1"}, "COM9 and COM7 did not come back within 1 s"},
        {"time up",
         {"--duration", "2", "--reconnect", "30"},
         "COM9 and COM7 were still away when the run ended"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVirtualDevice Device({"--control", "--cable", "wire"});
        const TRun R = RunThrough(QStringList{"loop", "--out", "9", "--in", "7"} + C.Args, [&] {
            QThread::msleep(700);
            Device.Command("vanish");
        });
        EXPECT_EQ(R.Exit, 2) << R.Err;
        EXPECT_EQ(R.Summary["why"].toString().toStdString(), C.Why) << R.Err;
        ASSERT_EQ(R.Summary["outages"].toArray().size(), 1);
        EXPECT_EQ(R.Summary["outages"][0]["ports"].toArray(), (QJsonArray{"COM9", "COM7"}));
        EXPECT_FALSE(R.Summary["outages"][0]["recovered"].toBool());
        EXPECT_TRUE(R.Summary["wires"][0]["vanished"].toBool());
        EXPECT_EQ(R.Summary["wires"][0]["lost"].toInt(), 0);
        EXPECT_NE(R.JUnit.find("name=\"outage 1\""), std::string::npos) << R.JUnit;
    }
}
