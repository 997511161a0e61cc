// Why a port will not open, as the companion says it: the window's two
// lines, then the cause (a path that leads nowhere, a busy or locked device,
// no access, another program holding it), and a lock that can be taken over.

#include "serial/UucpLock.h"
#include "support/Cli.h"
#include "support/PtyPorts.h"
#include "support/VirtualDevice.h"
#include "testkit/BuiltPaths.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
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

// A port that will not open: the window's two lines, then one line with the cause.
struct TWhyCase {
    const char* Name;
    QStringList Arguments;
    const char* Failed; // the window's failure line
    const char* Why;    // the cause, "FOLDER" standing for the ports folder
};

class CliFailureCauses : public ::testing::TestWithParam<TWhyCase> {
protected:
    testsupport::TPortFolder Ports;
    testsupport::TPtyPort& Out = Ports.Add(9);
    testsupport::TPtyPort& Busy = Ports.Add(11);
};

TEST_P(CliFailureCauses, FollowTheWindowsLines)
{
    const TWhyCase& Row = GetParam();
    fs::create_symlink("/nonexistent/ttyUSB9", Ports.Path() + "/com13");
    fs::create_symlink("/etc/hostname", Ports.Path() + "/com14");
    // COM15: the same device as COM9, under another number.
    fs::create_symlink(Out.SlavePath(), Ports.Path() + "/com15");
    // COM11: held under a lock by a live process (this one) in the system's lock folder.
    const std::string Name
        = "/run/lock/" + serial::TUucpLock::LockName(fs::canonical(Busy.SlavePath()).string());
    std::ofstream(Name) << "      " << ::getpid() << "\n";
    std::ifstream Comm("/proc/self/comm");
    std::string Self;
    std::getline(Comm, Self);
    // COM9 is held open with a flock by another holder, for the HeldByAnother row.
    const int Held = ::open(Out.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    if (std::string(Row.Name) == "HeldByAnother") {
        ASSERT_EQ(::flock(Held, LOCK_EX | LOCK_NB), 0);
    }
    QStringList Arguments = Row.Arguments;
    Arguments.replaceInStrings("PTY9", QString::fromStdString(fs::canonical(Out.SlavePath()).string()));
    const TCliResult R = Cli(Arguments);
    ::close(Held);
    ::unlink(Name.c_str());
    QString Why = QString::fromLatin1(Row.Why);
    Why.replace("FOLDER", QString::fromStdString(Ports.Path()));
    Why.replace("PTY9", QString::fromStdString(fs::canonical(Out.SlavePath()).string()));
    Why.replace("PTY11", QString::fromStdString(fs::canonical(Busy.SlavePath()).string()));
    Why.replace("SELF", QString::fromStdString(Self + " (" + std::to_string(::getpid()) + ")"));
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, std::string(Row.Failed) + "\nPlease check the settings and try again.\n"
                         + Why.toStdString() + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CliFailureCauses,
    ::testing::Values(
        TWhyCase{"NoLink",
                 {"pairs", "--out", "12"},
                 "Failed to connect to COM12.",
                 "COM12: FOLDER/com12: no such device"},
        TWhyCase{"Dangling",
                 {"pairs", "--out", "13"},
                 "Failed to connect to COM13.",
                 "COM13: FOLDER/com13 -> /nonexistent/ttyUSB9: no such device"},
        TWhyCase{"NotATty",
                 {"pairs", "--out", "14"},
                 "Failed to connect to COM14.",
                 "COM14: FOLDER/com14 -> /etc/hostname: not a terminal device"},
        TWhyCase{"Locked",
                 {"pairs", "--out", "11"},
                 "Failed to connect to COM11.",
                 "COM11: FOLDER/com11 -> PTY11: busy, locked by SELF"},
        TWhyCase{"HeldByAnother",
                 {"pairs", "--out", "9"},
                 "Failed to connect to COM9.",
                 "COM9: FOLDER/com9 -> PTY9: busy, held by SELF"},
        TWhyCase{"TheSamePortTwice",
                 {"echo", "--out", "9", "--in", "265"},
                 "Failed to connect to COM9.",
                 "COM9 is both the out port and the in port; one port cannot be opened twice"},
        TWhyCase{"OneDeviceUnderTwoNumbers",
                 {"echo", "--out", "9", "--in", "15"},
                 "Failed to connect to COM9.",
                 "COM15 (PTY9) and COM9 (PTY9) are one device; one port cannot be opened twice"},
        TWhyCase{"OneDeviceAsANumberAndAPath",
                 {"echo", "--out", "9", "--in", "PTY9"},
                 "Failed to connect to COM9.",
                 "PTY9 and COM9 (PTY9) are one device; one port cannot be opened twice"},
        TWhyCase{"PtyMultiplexer",
                 {"pairs", "--out", "/dev/ptmx"},
                 "Failed to connect to /dev/ptmx.",
                 "/dev/ptmx: not a serial device (a pseudo-terminal master, which nobody reads)"},
        TWhyCase{"PtyMultiplexerOfDevpts",
                 {"pairs", "--out", "/dev/pts/ptmx"},
                 "Failed to connect to /dev/pts/ptmx.",
                 "/dev/pts/ptmx: not a serial device (a pseudo-terminal master, which nobody reads)"},
        TWhyCase{"NoDeviceAtAPath",
                 {"pairs", "--out", "/dev/ttyNOSUCH"},
                 "Failed to connect to /dev/ttyNOSUCH.",
                 "/dev/ttyNOSUCH: no such device"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// As an ordinary user outside the pty's group: permission denied, and the
// group that would let one in.
TEST(CliFailureCausesUnprivileged, PermissionDeniedNamesTheGroup)
{
    testsupport::TPtyPort Pty;
    const QTemporaryDir Folder;
    ASSERT_EQ(::chmod(Folder.path().toStdString().c_str(), 0755), 0);
    fs::create_symlink(Pty.SlavePath(), Folder.path().toStdString() + "/com12");
    // The program from a copy nobody can reach: the build tree may sit in a
    // folder only its owner may enter (a clone under /root, or in mktemp -d).
    const std::string Cli = Folder.path().toStdString() + "/portbench-cli";
    fs::copy_file(testkit::built::Cli, Cli);
    ASSERT_EQ(::chmod(Cli.c_str(), 0755), 0);
    QProcess P;
    P.start("setpriv",
            {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "PORTBENCH_PORTS=" + Folder.path(),
             "HOME=/tmp", QString::fromStdString(Cli), "pairs", "--out", "12"});
    ASSERT_TRUE(P.waitForFinished(30000));
    const std::string Err = P.readAllStandardError().toStdString();
    EXPECT_EQ(P.exitCode(), 2) << Err;
    // The pty's group, whatever this system's devpts gives it (tty, or root).
    struct stat St {};
    ASSERT_EQ(::stat(Pty.SlavePath().c_str(), &St), 0);
    const std::string Group = ::getgrgid(St.st_gid)->gr_name;
    EXPECT_NE(Err.find("COM12: " + Folder.path().toStdString() + "/com12 -> " + Pty.SlavePath()
                       + ": not openable by you; join group " + Group + "\n"),
              std::string::npos)
        << "stderr: " << Err;
}

// A stale lock that cannot be taken over has words of its own, not those of
// a lock whose process has just ended: a folder where the lock should be,
// and root's stale lock met by an ordinary user (the sticky lock folder
// keeps it from removing it).
TEST(CliStuckLocks, SayWhyTheyCannotBeTakenOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to plant root's lock and run as nobody";
    testsupport::TPtyPort Pty;
    const std::string Real = fs::canonical(Pty.SlavePath()).string();
    const std::string Lock = serial::TUucpLock::SystemFolders()[0] + "/" + serial::TUucpLock::LockName(Real);
    ASSERT_FALSE(fs::exists(Lock));
    const QTemporaryDir Folder;
    ASSERT_EQ(::chmod(Folder.path().toStdString().c_str(), 0755), 0);
    const std::string Cli = Folder.path().toStdString() + "/portbench-cli";
    fs::copy_file(testkit::built::Cli, Cli);
    ASSERT_EQ(::chmod(Cli.c_str(), 0755), 0);
    const auto Run = [&](bool AsNobody) {
        QProcess P;
        QStringList Args{"env",     "HOME=/tmp", QString::fromStdString(Cli),
                         "pairs",   "--out",     QString::fromStdString(Real),
                         "--count", "1"};
        if (AsNobody)
            Args = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + Args;
        P.start(AsNobody ? "setpriv" : Args.takeFirst(), Args);
        EXPECT_TRUE(P.waitForFinished(10000));
        return std::make_pair(P.exitCode(), P.readAllStandardError().toStdString());
    };

    fs::create_directory(Lock);
    auto [Status, Err] = Run(false);
    fs::remove(Lock);
    EXPECT_EQ(Status, 2) << Err;
    EXPECT_NE(Err.find(Real + ": a stale lock, " + Lock + ", cannot be taken over (Is a directory)"),
              std::string::npos)
        << Err;

    // Root's lock of a process that is gone; the port itself open to all.
    ASSERT_EQ(::chmod(Real.c_str(), 0666), 0);
    std::ofstream(Lock) << "   9999999\n";
    std::tie(Status, Err) = Run(true);
    fs::remove(Lock);
    EXPECT_EQ(Status, 2) << Err;
    EXPECT_NE(Err.find(Real + ": a stale lock, " + Lock + ", cannot be taken over (Operation not permitted)"),
              std::string::npos)
        << Err;
}

// A stale lock is taken over with a word on standard error and in the summary
// for scripts: whose it was, or that it named no process at all.
TEST(CliStaleLocks, AreTakenOverWithAWordOfWhatTheyHeld)
{
    testsupport::TPtyPort Pty;
    const std::string Real = fs::canonical(Pty.SlavePath()).string();
    const std::string Lock = serial::TUucpLock::SystemFolders()[0] + "/" + serial::TUucpLock::LockName(Real);
    ASSERT_FALSE(fs::exists(Lock));
    const QTemporaryDir Folder;
    const std::string Summary = Folder.path().toStdString() + "/summary.json";
    const pid_t Dead = ::fork();
    if (Dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(Dead, nullptr, 0), Dead);
    const std::pair<std::string, std::string> Rows[] = {
        {std::to_string(Dead) + "\n", ", left by process "},
        {"garbage\n", ", which names no process (it held \"garbage\")"},
        {"-1\n", ", which names no process (it held \"-1\")"},
        {"", ", which was empty"},
        {std::string("\x01\x02\xff\n", 4), ", which names no process (4 bytes that are no number)"},
    };
    for (const auto& [Held, Words] : Rows) {
        std::ofstream(Lock) << Held;
        QProcess P;
        P.start(testkit::built::Cli, {"pairs", "--out", QString::fromStdString(Real), "--count", "1",
                                      "--summary-json", QString::fromStdString(Summary)});
        ASSERT_TRUE(P.waitForFinished(10000));
        const std::string Err = P.readAllStandardError().toStdString();
        EXPECT_EQ(P.exitCode(), 0) << Err;
        EXPECT_NE(Err.find("portbench-cli: " + Real + ": took over a stale lock, " + Lock + Words),
                  std::string::npos)
            << Err;
        std::ifstream In(Summary);
        const std::string Json((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        const QJsonArray Taken = testsupport::JsonOf(Json)["stale_locks_taken_over"].toArray();
        ASSERT_EQ(Taken.size(), 1) << Json;
        EXPECT_EQ(Taken[0]["side"], "out");
        EXPECT_EQ(Taken[0]["name"].toString().toStdString(), Real);
        EXPECT_EQ(Taken[0]["file"].toString().toStdString(), Lock);
        EXPECT_FALSE(fs::exists(Lock)) << "ours goes with the run";
    }
}

// Another program that has the port open (ser2net takes no lock, and as root
// gets past the exclusive mode) is named: a warning at Connect, a refusal
// with --exclusive, and a column of ports. The pty's own far end is not one.
TEST(CliOtherOpeners, AreNamedAtConnectRefusedWhenAskedAndListed)
{
    testsupport::TPortFolder Ports;
    const std::string Slave = fs::canonical(Ports.Add(12).SlavePath()).string();
    const QTemporaryDir Folder;
    const QString Summary = Folder.path() + "/summary.json";
    const auto Run = [&](QStringList Args) {
        QProcess P;
        P.start(testkit::built::Cli, Args << "--summary-json" << Summary);
        EXPECT_TRUE(P.waitForFinished(10000));
        std::ifstream In(Summary.toStdString());
        return std::make_tuple(
            P.exitCode(), P.readAllStandardError().toStdString(),
            std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));
    };
    const QStringList Pairs{"pairs", "--out", "12", "--count", "1"};

    auto [Status, Err, Json] = Run(Pairs);
    EXPECT_EQ(Status, 0) << Err;
    EXPECT_EQ(Err.find("open in another program"), std::string::npos)
        << "the pty's far end is no other program: " << Err;
    EXPECT_EQ(testsupport::JsonOf(Json)["also_open_in"], QJsonArray()) << Json;

    QProcess Other;
    Other.setStandardInputFile(QString::fromStdString(Slave));
    Other.start("sleep", {"30"});
    ASSERT_TRUE(Other.waitForStarted(5000));
    const std::string Pid = std::to_string(Other.processId());
    const std::string Named
        = "COM12 (" + Ports.PathOf(12) + "): open in another program too: sleep (" + Pid + ")";

    std::tie(Status, Err, Json) = Run(Pairs);
    EXPECT_EQ(Status, 0) << Err;
    EXPECT_NE(Err.find("portbench-cli: warning: " + Named + "; it may take what this run should read\n"),
              std::string::npos)
        << Err;
    const QJsonArray Sleeper{
        QJsonObject{{"side", "out"}, {"name", "COM12"}, {"pid", Other.processId()}, {"process", "sleep"}}};
    EXPECT_EQ(testsupport::JsonOf(Json)["also_open_in"], Sleeper) << Json;

    std::tie(Status, Err, Json) = Run(Pairs + QStringList{"--exclusive"});
    EXPECT_EQ(Status, 2) << Err;
    EXPECT_NE(Err.find("COM12: " + Ports.PathOf(12) + " -> " + Slave
                       + ": open in another program too: sleep (" + Pid + ")\n"),
              std::string::npos)
        << Err;
    EXPECT_EQ(testsupport::JsonOf(Json)["refused"][0]["cause"], "open-elsewhere") << Json;

    QProcess List;
    List.start(testkit::built::Cli, {"ports", "--json"});
    ASSERT_TRUE(List.waitForFinished(10000));
    const std::string Listed = List.readAllStandardOutput().toStdString();
    bool Listing = false;
    for (const QJsonValue Port : testsupport::JsonOf(Listed)["ports"].toArray())
        Listing = Listing
               || Port["device"]["open_by"]
                      == QJsonArray{QJsonObject{{"pid", Other.processId()}, {"process", "sleep"}}};
    EXPECT_TRUE(Listing) << Listed;
    Other.kill();
    Other.waitForFinished(5000);
}

TEST(CliRunFailures, APortThatWillNotOpenOrATextThatIsNoNumberGivesTheWindowsTextsOnStandardError)
{
    testsupport::TPortFolder Folder;
    Folder.Add(9);
    TCliResult R = Cli({"echo", "--in", "7", "--count", "1"});
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find("Failed to connect to COM7.\nPlease check the settings and try again.\n"),
              std::string::npos)
        << R.Err;
    R = Cli({"pairs", "--out", "$G"});
    EXPECT_EQ(R.Exit, 2);
    EXPECT_NE(R.Err.find("'$G' is not a valid integer value.\n"), std::string::npos) << R.Err;
}

} // namespace
