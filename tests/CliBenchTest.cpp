// portbench-cli as people at a bench expect it, through the built programs:
// device paths for the ports, and --version.

#include "serial/UucpLock.h"
#include "support/Cli.h"
#include "support/PtyPorts.h"
#include "support/VirtualDevice.h"
#include "testkit/BuiltPaths.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using testsupport::Cli;
using testsupport::TCliResult;

namespace {

namespace fs = std::filesystem;

// --out and --in as device paths (or a COM number beside one), against the
// virtual device: the run is clean, and the summary and report name each side.
struct TPathCase {
    const char* Name;
    bool OutPath;
    bool InPath;
    bool ViaLink; // the path is a link to the device, as /dev/serial/by-id/ names are
};

class CliDevicePaths : public ::testing::TestWithParam<TPathCase> {};

TEST_P(CliDevicePaths, OpenTheDeviceAndSayWhichItWas)
{
    const TPathCase& Row = GetParam();
    const testsupport::TVirtualDevice Device({"echo"});
    const QTemporaryDir Work;
    const auto PathOf = [&](unsigned Com) {
        const std::string Real = fs::canonical(Device.Folder + "/com" + std::to_string(Com)).string();
        if (!Row.ViaLink)
            return Real;
        const std::string Link
            = Work.path().toStdString() + "/usb-QEMU_SERIAL_" + std::to_string(Com) + "-if00";
        fs::create_symlink(Real, Link);
        return Link;
    };
    const std::string Out = Row.OutPath ? PathOf(9) : "9";
    const std::string In = Row.InPath ? PathOf(7) : "7";
    const QString Report = Work.path() + "/report.xml";
    // The run's own ports folder goes under a TMPDIR of this test's, to be seen gone after.
    const QTemporaryDir Tmp;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("TMPDIR", Tmp.path());
    const TCliResult R = Cli({"echo", "--out", QString::fromStdString(Out), "--in",
                              QString::fromStdString(In), "--count", "3", "--junit", Report},
                             Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // A path as given; a number as the COM number and the device it led to.
    const auto Named = [&](unsigned Com) {
        return "COM" + std::to_string(Com) + " ("
             + fs::canonical(Device.Folder + "/com" + std::to_string(Com)).string() + ")";
    };
    const std::string OutName = Row.OutPath ? Out : Named(9);
    const std::string InName = Row.InPath ? In : Named(7);
    EXPECT_EQ(R.Err.substr(0, R.Err.find('\n')), "out: " + OutName + ", in: " + InName + ", line: 19200,8N1")
        << R.Err;
    EXPECT_NE(R.Err.find("judged: 3, clean: 3,"), std::string::npos) << R.Err;
    std::ifstream Xml(Report.toStdString());
    const std::string Text{std::istreambuf_iterator<char>(Xml), std::istreambuf_iterator<char>()};
    EXPECT_NE(Text.find("<testsuite name=\"echo " + OutName + " to " + InName + "\""), std::string::npos)
        << Text;
    for (const auto& Entry : fs::directory_iterator(Tmp.path().toStdString()))
        EXPECT_NE(Entry.path().filename().string().rfind("portbench-run.", 0), 0U)
            << "left behind: " << Entry.path();
}

INSTANTIATE_TEST_SUITE_P(Sides, CliDevicePaths,
                         ::testing::Values(TPathCase{"BothPaths", true, true, false},
                                           TPathCase{"OutPathInNumber", true, false, false},
                                           TPathCase{"OutNumberInPath", false, true, false},
                                           TPathCase{"StableNames", true, true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CliVersions, AllThreeProgramsAnswerWithThePackagesVersion)
{
    const std::pair<const char*, const char*> Programs[]
        = {{testkit::built::Cli, "portbench-cli"},
           {testkit::built::VirtualDevice, "portbench-vdevice"},
           {testkit::built::App, "portbench"}};
    for (const auto& [Path, Name] : Programs) {
        QProcess P;
        P.start(QString::fromLatin1(Path), {"--version"});
        ASSERT_TRUE(P.waitForFinished(10000)) << Name;
        EXPECT_EQ(P.exitCode(), 0) << Name;
        EXPECT_EQ(P.readAllStandardOutput().toStdString(),
                  std::string(Name) + " " + PORTBENCH_VERSION + "\n");
    }
}

TEST(CliVersions, TheWindowWithoutADisplaySaysWhatToUseInstead)
{
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        Env.remove(Name);
    P.setProcessEnvironment(Env);
    P.start(QString(testkit::built::App), QStringList{});
    ASSERT_TRUE(P.waitForFinished(10000));
    EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(P.exitCode(), 1);
    EXPECT_EQ(P.readAllStandardError().toStdString(),
              "portbench: needs a display to show its window; portbench-cli runs both tests without one\n");
}

} // namespace
