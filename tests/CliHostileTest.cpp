// portbench-cli under careless and hostile input, through the built program:
// report files never followed, output errors never hidden, a reader that
// goes away, texts from outside kept from forging rows or reaching the
// terminal raw, links placed atomically, back-to-back runs that stay clean.

#include "serial/UucpLock.h"
#include "support/Cli.h"
#include "support/PtyPorts.h"
#include "support/VirtualDevice.h"
#include "testkit/BuiltPaths.h"
#include "testkit/EventLoop.h"

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::Cli;
using testsupport::TCliResult;

namespace {

// Whether ports --json lists a device as busy, locked by Pid under Name.
bool LockedBy(const std::string& Listed, qint64 Pid, const char* Name)
{
    const QJsonObject All = testsupport::JsonOf(Listed);
    QJsonArray Devices = All["unnumbered"].toArray();
    for (const QJsonValue Port : All["ports"].toArray())
        Devices.append(Port["device"]);
    for (const QJsonValue D : Devices)
        if (D["busy"] == true && D["locked_by"] == Pid && D["locked_by_name"] == Name)
            return true;
    return false;
}

namespace fs = std::filesystem;

// A regular file's text; nothing for anything else (a link to a pty would block).
std::string Slurp(const std::string& Path)
{
    if (!fs::is_regular_file(fs::symlink_status(Path)))
        return "(not a regular file)";
    std::ifstream In(Path);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// A user's configuration and two ptys to link to.
class CliHostile : public ::testing::Test {
protected:
    QTemporaryDir Work;
    std::string Root = Work.path().toStdString();
    testsupport::TPortFolder Folder;
    testsupport::TPtyPort& A = Folder.Add(1);
    QProcessEnvironment Env = [this] {
        QProcessEnvironment E = QProcessEnvironment::systemEnvironment();
        E.insert("XDG_CONFIG_HOME", Work.path() + "/config");
        E.remove("PORTBENCH_PORTS");
        return E;
    }();
    std::string Ports = Root + "/config/portbench/ports";
};

TEST_F(CliHostile, AReportAtAPlantedLinkIsRefusedAndItsTargetStaysWhole)
{
    const std::string Victim = Root + "/victim.conf";
    std::ofstream(Victim) << "secret\n";
    fs::create_symlink(Victim, Root + "/report.xml");
    const TCliResult R
        = Cli({"echo", "--count", "1", "--junit", QString::fromStdString(Root + "/report.xml")}, Env);
    EXPECT_EQ(R.Exit, 64) << R.Err;
    EXPECT_EQ(R.Out, "") << "the run must not start";
    EXPECT_EQ(Slurp(Victim), "secret\n");
}

TEST_F(CliHostile, AFifoAsAReportIsRefusedAtOnce)
{
    const std::string Fifo = Root + "/ff.xml";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const TCliResult R = Cli({"echo", "--count", "2", "--junit", QString::fromStdString(Fifo)}, Env, 10000);
    EXPECT_EQ(R.Exit, 64) << R.Err;
    EXPECT_NE(R.Err.find(Fifo + " is not a regular file"), std::string::npos) << R.Err;
}

// A report replaces what stood at its name and is never seen half written.
TEST_F(CliHostile, AReportReplacesAnOldOneWhole)
{
    const testsupport::TVirtualDevice Device({"gps-sink"});
    const std::string Report = Root + "/pairs.xml";
    std::ofstream(Report) << "old";
    const TCliResult R = Cli({"pairs", "--count", "1", "--junit", QString::fromStdString(Report)});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Slurp(Report).rfind("<?xml", 0), 0U);
    for (const auto& Entry : fs::directory_iterator(Root))
        EXPECT_EQ(Entry.path().filename().string().find(".portbench-report."), std::string::npos)
            << "a temporary file was left: " << Entry.path();
}

// Standard output on a full disk, or closed: every command says so and exits 74.
struct TOutputCase {
    const char* Name;
    QStringList Arguments;
    const char* Device; // the virtual device's mode, or null for none
};

class CliOutputErrors : public CliHostile, public ::testing::WithParamInterface<TOutputCase> {};

TEST_P(CliOutputErrors, AreSaidAndGiveStatus74)
{
    std::unique_ptr<testsupport::TVirtualDevice> Device;
    if (GetParam().Device != nullptr)
        Device = std::make_unique<testsupport::TVirtualDevice>(QStringList{GetParam().Device});
    QStringList Arguments = GetParam().Arguments;
    Arguments.replaceInStrings("PTY", QString::fromStdString(A.SlavePath()));
    if (Arguments.first() == "unlink")
        Cli({"link", "9", QString::fromStdString(A.SlavePath())}, Env);
    QProcessEnvironment E = Env;
    if (Device)
        E.insert("PORTBENCH_PORTS", QString::fromStdString(std::getenv("PORTBENCH_PORTS")));
    const TCliResult Full = Cli(Arguments, E, 30000, "/dev/full");
    EXPECT_EQ(Full.Exit, 74) << Full.Err;
    EXPECT_NE(Full.Err.find("portbench-cli: cannot write standard output: No space left on device"),
              std::string::npos)
        << Full.Err;
    // Closed: through a shell that closes it first.
    QProcess P;
    P.setProcessEnvironment(E);
    P.start("/bin/sh", QStringList{"-c", "exec \"$@\" >&-", "sh", QString(testkit::built::Cli)} + Arguments);
    ASSERT_TRUE(P.waitForFinished(30000));
    EXPECT_EQ(P.exitCode(), 74);
    EXPECT_EQ(P.readAllStandardError().toStdString(), "portbench-cli: standard output is closed\n");
}

// Standard error closed is standard error full: a refusal says 2 either way,
// a run whose summary it could not write 74.
TEST_F(CliHostile, StandardErrorClosedEndsAsStandardErrorFull)
{
    const testsupport::TVirtualDevice Device({"echo"});
    QProcessEnvironment E = Env;
    E.insert("PORTBENCH_PORTS", QString::fromStdString(Device.Folder));
    for (const QStringList& Arguments :
         {QStringList{"echo", "--out", "99", "--count", "1"}, QStringList{"echo", "--count", "1"}}) {
        std::vector<int> Status;
        for (const char* Redirect : {"2>/dev/full", "2>&-"}) {
            QProcess P;
            P.setProcessEnvironment(E);
            P.start("/bin/sh",
                    QStringList{"-c", QString("exec \"$@\" ") + Redirect, "sh", QString(testkit::built::Cli)}
                        + Arguments);
            EXPECT_TRUE(P.waitForFinished(30000));
            Status.push_back(P.exitCode());
        }
        EXPECT_EQ(Status[0], Status[1]) << Arguments.join(' ').toStdString();
        EXPECT_EQ(Status[0], Arguments.contains("99") ? 2 : 74) << Arguments.join(' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CliOutputErrors,
                         ::testing::Values(TOutputCase{"Ports", {"ports"}, nullptr},
                                           TOutputCase{"PortsJson", {"ports", "--json"}, nullptr},
                                           TOutputCase{"Help", {"--help"}, nullptr},
                                           TOutputCase{"Link", {"link", "9", "PTY"}, nullptr},
                                           TOutputCase{"Unlink", {"unlink", "9"}, nullptr},
                                           TOutputCase{"Echo", {"echo", "--count", "1"}, "echo"},
                                           TOutputCase{"Pairs", {"pairs", "--count", "1"}, "gps-sink"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// `| head -1`: the reader goes after the first line. The run ends as if
// stopped: summary on standard error, the report written, no lock left.
TEST_F(CliHostile, AReaderThatGoesAwayEndsTheRunWithItsSummaryAndReport)
{
    const testsupport::TVirtualDevice Device({"echo"});
    const std::string Report = Root + "/report.xml";
    QProcess P;
    P.start("/bin/bash",
            {"-c", "\"$1\" echo --duration 2 --junit \"$2\" | head -1; echo \"status ${PIPESTATUS[0]}\" >&2",
             "bash", QString(testkit::built::Cli), QString::fromStdString(Report)});
    ASSERT_TRUE(P.waitForFinished(30000));
    const std::string Err = P.readAllStandardError().toStdString();
    EXPECT_NE(Err.find("status 74\n"), std::string::npos) << Err;
    EXPECT_NE(Err.find("cannot write standard output: Broken pipe"), std::string::npos) << Err;
    EXPECT_NE(Err.find("probes sent: "), std::string::npos) << Err;
    EXPECT_EQ(Slurp(Report).rfind("<?xml", 0), 0U);
    for (const unsigned Com : {7U, 9U}) {
        const std::string Port = fs::canonical(Device.Folder + "/com" + std::to_string(Com)).string();
        EXPECT_FALSE(fs::exists("/run/lock/" + serial::TUucpLock::LockName(Port))) << Port;
    }
}

TEST_F(CliHostile, PortsJsonIsValidUtf8WithOddBytesReplaced)
{
    fs::create_directories(Ports);
    fs::create_symlink("/tmp/\xff\xfe-adapter", Ports + "/com15");
    const TCliResult R = Cli({"ports", "--json"}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    QStringDecoder Utf8(QStringDecoder::Utf8);
    (void)QString(Utf8(QByteArray::fromStdString(R.Out)));
    EXPECT_FALSE(Utf8.hasError()) << R.Out;
    QString Link;
    for (const QJsonValue Port : testsupport::JsonOf(R.Out)["ports"].toArray())
        if (Port["com"] == 15)
            Link = Port["link"].toString();
    EXPECT_EQ(Link, QString::fromUtf8("/tmp/\uFFFD\uFFFD-adapter")) << R.Out;
}

TEST_F(CliHostile, OutsideTextNeitherForgesRowsNorReachesTheTerminalRaw)
{
    fs::create_directories(Ports);
    fs::create_symlink("/tmp/t/nl\nCOM3  /dev/ttyS2 (port)", Ports + "/com14");
    fs::create_symlink("/tmp/\x1b]0;TITLE\a", Ports + "/com16");
    const TCliResult R = Cli({"ports"}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out.find("\nCOM3"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find(" -> /tmp/t/nl\\nCOM3  /dev/ttyS2 (port)\n"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find(" -> /tmp/\\e]0;TITLE\\x07\n"), std::string::npos) << R.Out;
    EXPECT_EQ(R.Out.find('\x1b'), std::string::npos);
    const TCliResult Bad = Cli({"echo", "--in", "\x1b]0;TITLE\a", "--count", "1"}, Env);
    EXPECT_EQ(Bad.Exit, 2);
    EXPECT_EQ(Bad.Err, "'\\e]0;TITLE\\x07' is not a valid integer value.\n");
}

// A regular file made at the moment the new link goes into place stays, with
// --force or without: link's renames are slowed (a preloaded fixture), and
// the file is made while its temporary link waits to be moved.
TEST_F(CliHostile, ARegularFileAppearingAsTheLinkIsPlacedIsNeverReplaced)
{
    fs::create_directories(Ports);
    const std::string Com = Ports + "/com30";
    for (const bool Force : {false, true}) {
        fs::remove(Com);
        QProcessEnvironment E = Env;
        E.insert("LD_PRELOAD", testkit::built::SlowRename);
        E.insert("PORTBENCH_RENAME_DELAY_MS", "300");
        E.insert("ASAN_OPTIONS", E.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        QProcess P;
        P.setProcessEnvironment(E);
        QStringList Arguments{"link", "30", QString::fromStdString(A.SlavePath())};
        if (Force)
            Arguments << "--force";
        P.start(QString(testkit::built::Cli), Arguments);
        // The temporary link appears; the rename that follows it waits.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            for (const auto& Entry : fs::directory_iterator(Ports))
                if (Entry.path().filename().string().rfind("com30.new.", 0) == 0)
                    return true;
            return false;
        }));
        std::ofstream(Com) << "mine\n";
        ASSERT_TRUE(P.waitForFinished(10000));
        EXPECT_EQ(P.exitCode(), 1) << (Force ? "--force: " : "") << P.readAllStandardError().toStdString();
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Com)));
        EXPECT_EQ(Slurp(Com), "mine\n") << (Force ? "with --force" : "without --force");
        for (const auto& Entry : fs::directory_iterator(Ports))
            EXPECT_EQ(Entry.path().filename().string().find(".new."), std::string::npos) << Entry.path();
    }
}

// Two link calls racing for one number without --force: exactly one wins.
TEST_F(CliHostile, RacingLinksWithoutForceNeverBothSucceed)
{
    testsupport::TPtyPort& B = Folder.Add(2);
    fs::create_directories(Ports);
    for (int Try = 0; Try < 20; ++Try) {
        fs::remove(Ports + "/com31");
        QProcess First;
        QProcess Second;
        for (auto [P, Pty] : {std::pair{&First, &A}, std::pair{&Second, &B}}) {
            P->setProcessEnvironment(Env);
            P->start(QString(testkit::built::Cli), {"link", "31", QString::fromStdString(Pty->SlavePath())});
        }
        ASSERT_TRUE(First.waitForFinished(10000));
        ASSERT_TRUE(Second.waitForFinished(10000));
        EXPECT_EQ((First.exitCode() == 0 ? 1 : 0) + (Second.exitCode() == 0 ? 1 : 0), 1) << "try " << Try;
    }
}

// --count N sends N probes: no extra probe's echo lands in the next run.
TEST_F(CliHostile, BackToBackCountedRunsAreEachClean)
{
    const testsupport::TVirtualDevice Device({"echo"});
    for (int Run = 0; Run < 20; ++Run) {
        const TCliResult R = Cli({"echo", "--count", "1"});
        ASSERT_EQ(R.Exit, 0) << "run " << Run << "\n" << R.Out << R.Err;
    }
}

// Another program's live lock keeps the port busy under whatever name that
// program gave it: minicom names its lock after the link it was given (a
// by-id name's bare file name), not after the kernel's device. The by-id link
// is made where udev makes them, for this test alone.
struct TAliasLock {
    const char* Name;
    bool ThroughCom; // the companion is given COM9, a link to the by-id link; else the by-id link
    bool Bare;       // the lock is LCK.. and the link's bare file name (minicom); else LockName's form
};

class CliAliasLock : public CliHostile, public ::testing::WithParamInterface<TAliasLock> {};

TEST_P(CliAliasLock, KeepsThePortBusy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes a link in /dev/serial/by-id";
    const TAliasLock& Row = GetParam();
    testsupport::TPtyPort Pty;
    const std::string ById = "/dev/serial/by-id";
    const bool MadeFolder = !fs::exists("/dev/serial");
    fs::create_directories(ById);
    const std::string Name = "usb-portbench_test_" + std::to_string(::getpid()) + "-if00-port0";
    const std::string Link = ById + "/" + Name;
    fs::create_symlink(Pty.SlavePath(), Link);
    fs::create_directories(Root + "/rig");
    fs::create_symlink(Link, Root + "/rig/com9");
    Env.insert("PORTBENCH_PORTS", QString::fromStdString(Root + "/rig"));
    QProcess Holder; // a live process to hold the lock
    Holder.start("sleep", {"30"});
    ASSERT_TRUE(Holder.waitForStarted());
    const std::string Pid = std::to_string(Holder.processId());
    const std::string Lock = serial::TUucpLock::SystemFolders()[0] + "/"
                           + (Row.Bare ? "LCK.." + Name : serial::TUucpLock::LockName(Link));
    std::ofstream(Lock) << std::string(10 - Pid.size(), ' ') << Pid << "\n";
    const QString Port = Row.ThroughCom ? QString("9") : QString::fromStdString(Link);
    const TCliResult R = Cli({"pairs", "--out", Port, "--count", "1"}, Env);
    const TCliResult Listed = Cli({"ports", "--json"}, Env);
    fs::remove(Lock);
    fs::remove(Link);
    if (MadeFolder) { // where no udev made them; a row beside this one may still use them
        std::error_code E;
        fs::remove(ById, E);
        fs::remove("/dev/serial", E);
    }
    Holder.kill();
    Holder.waitForFinished();
    EXPECT_EQ(R.Exit, 2) << R.Err;
    EXPECT_NE(R.Err.find("busy, locked by sleep (" + Pid + ")"), std::string::npos) << R.Err;
    EXPECT_EQ(Pty.ReadAvailable(), "") << "pairs went out beside the other program";
    EXPECT_TRUE(LockedBy(Listed.Out, std::stoll(Pid), "sleep")) << Listed.Out;
}

INSTANTIATE_TEST_SUITE_P(Names, CliAliasLock,
                         ::testing::Values(TAliasLock{"MinicomByIdAsGiven", false, true},
                                           TAliasLock{"MinicomByIdBehindACom", true, true},
                                           TAliasLock{"ByIdPathBehindACom", true, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// picocom and tio hold a port by flock alone, with no lock file: the holder is
// named from /proc/locks, in Connect's refusal and in ports, which must not
// open the port to find out.
TEST_F(CliHostile, AFlockHolderIsNamedByConnectAndByPorts)
{
    testsupport::TPtyPort Pty;
    fs::create_directories(Root + "/rig");
    fs::create_symlink(Pty.SlavePath(), Root + "/rig/com9");
    Env.insert("PORTBENCH_PORTS", QString::fromStdString(Root + "/rig"));
    QProcess Holder;
    Holder.start("flock", {"--exclusive", QString::fromStdString(Pty.SlavePath()), "sleep", "30"});
    ASSERT_TRUE(Holder.waitForStarted());
    const std::string Pid = std::to_string(Holder.processId());
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::ifstream Locks("/proc/locks");
        const std::string All((std::istreambuf_iterator<char>(Locks)), std::istreambuf_iterator<char>());
        return All.find(" " + Pid + " ") != std::string::npos;
    }));
    const TCliResult Run = Cli({"pairs", "--out", "9", "--count", "1"}, Env);
    const TCliResult Listed = Cli({"ports", "--json"}, Env);
    Holder.kill();
    Holder.waitForFinished();
    EXPECT_EQ(Run.Exit, 2) << Run.Err;
    EXPECT_NE(Run.Err.find(": busy, held by flock (" + Pid + ")"), std::string::npos) << Run.Err;
    EXPECT_TRUE(LockedBy(Listed.Out, std::stoll(Pid), "flock")) << Listed.Out;
}

// A report that replaces a file keeps its mode and owner (a private one
// stays private); a new one gets the umask's.
struct TReportMode {
    const char* Name;
    bool Exists;
    mode_t Mode; // of the file that stands there, or the umask for a new one
    bool Nobody; // that file belongs to nobody:nogroup
    mode_t Expected;
};

class CliReportMode : public CliHostile, public ::testing::WithParamInterface<TReportMode> {};

TEST_P(CliReportMode, KeepsWhatTheReplacedFileHad)
{
    const TReportMode& Row = GetParam();
    const testsupport::TVirtualDevice Device({"echo"});
    const std::string Report = Root + "/report.xml";
    struct stat Before {};
    if (Row.Exists) {
        std::ofstream(Report) << "old";
        ASSERT_EQ(::chmod(Report.c_str(), Row.Mode), 0);
        if (Row.Nobody) {
            ASSERT_EQ(::chown(Report.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::stat(Report.c_str(), &Before), 0);
    }
    QProcess P;
    const mode_t Mask = Row.Exists ? 022 : Row.Mode;
    P.setChildProcessModifier([Mask] { ::umask(Mask); });
    P.start(QString(testkit::built::Cli),
            {"echo", "--count", "1", "--junit", QString::fromStdString(Report)});
    ASSERT_TRUE(P.waitForFinished(10000));
    ASSERT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
    struct stat After {};
    ASSERT_EQ(::stat(Report.c_str(), &After), 0);
    EXPECT_EQ(After.st_mode & 0777, Row.Expected);
    if (Row.Exists) {
        EXPECT_EQ(After.st_uid, Before.st_uid);
        EXPECT_EQ(After.st_gid, Before.st_gid);
        EXPECT_NE(After.st_ino, Before.st_ino) << "not written through a new file";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CliReportMode,
                         ::testing::Values(TReportMode{"Private", true, 0600, false, 0600},
                                           TReportMode{"GroupReadable", true, 0640, false, 0640},
                                           TReportMode{"SomeoneElses", true, 0664, true, 0664},
                                           TReportMode{"NewUnderUmask027", false, 027, false, 0640}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// PORTBENCH_PORTS, set, is the only place a COM number leads: a rig whose
// folder is gone (or is a file) reaches no other port, the user's links with
// live devices behind them included, and every command says why.
class CliUnusableOverride : public CliHostile, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliUnusableOverride, LeadsNowhereAndSaysWhy)
{
    testsupport::TPtyPort Out;
    testsupport::TPtyPort In;
    std::filesystem::create_directories(Ports);
    std::filesystem::create_symlink(Out.SlavePath(), Ports + "/com9");
    std::filesystem::create_symlink(In.SlavePath(), Ports + "/com7");
    const bool Empty = std::string(GetParam()) == "Empty";
    std::string Override = Empty ? "" : Root + "/rig";
    if (std::string(GetParam()) == "AFile")
        std::ofstream(Override) << "not a folder";
    Env.insert("PORTBENCH_PORTS", QString::fromStdString(Override));
    const std::string Problem
        = Empty ? "PORTBENCH_PORTS is set but empty" : "PORTBENCH_PORTS=" + Override + " is not a folder";
    const std::string Leads = Empty ? "nowhere" : "only there";

    TCliResult R = Cli({"echo", "--count", "1"}, Env);
    EXPECT_EQ(R.Exit, 2) << R.Err;
    EXPECT_EQ(R.Out, "") << "a run began";
    EXPECT_NE(R.Err.find(Empty ? "COM9: leads nowhere (" + Problem
                                     + ", and while it is set COM numbers lead nowhere)"
                               : "COM9: " + Override + "/com9: no such device; " + Problem),
              std::string::npos)
        << R.Err;
    EXPECT_EQ(Out.ReadAvailable(), "") << "the user's link was opened";

    R = Cli({"ports"}, Env);
    EXPECT_EQ(R.Exit, 0);
    EXPECT_NE(R.Out.find("No COM number leads anywhere: " + Problem), std::string::npos) << R.Out;
    EXPECT_EQ(R.Out.find("portbench-cli link"), std::string::npos)
        << "a link suggested that would not be used";
    EXPECT_NE(R.Err.find("note: " + Problem + "; while it is set, COM numbers lead " + Leads),
              std::string::npos)
        << R.Err;
}

INSTANTIATE_TEST_SUITE_P(Overrides, CliUnusableOverride, ::testing::Values("Gone", "AFile", "Empty"),
                         [](const auto& Info) { return std::string(Info.param); });

} // namespace
