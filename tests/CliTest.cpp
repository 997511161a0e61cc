// portbench-cli: link and unlink with their refusals, and both tests run
// headless against the virtual device, checked against the window's own log
// of the same run.

#include "support/Cli.h"
#include "run/MTRandomity.h"
#include "run/RunObserver.h"
#include "serial/ArbitraryRate.h"
#include "serial/UucpLock.h"
#include "support/JUnitCount.h"
#include "support/LogLines.h"
#include "support/PtyPorts.h"
#include "support/VirtualDevice.h"
#include "testkit/BuiltPaths.h"
#include "window/LogModel.h"
#include "window/MainUnit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::WaitUntil;

namespace {

namespace fs = std::filesystem;

using testsupport::Cli;
using testsupport::TCliResult;

class CliLink : public ::testing::Test {
protected:
    // Config is declared before Env and Link9, which take its path when they are initialised.
    QTemporaryDir Config;
    testsupport::TPortFolder Folder; // ptys to link to
    testsupport::TPtyPort& A = Folder.Add(1);
    testsupport::TPtyPort& B = Folder.Add(2);
    // PORTBENCH_PORTS is removed because the override would hide the user's links, which are what
    // link and unlink work on. A test may change its own copy of Env, since each test gets a new
    // fixture.
    QProcessEnvironment Env = [this] {
        QProcessEnvironment E = QProcessEnvironment::systemEnvironment();
        E.insert("XDG_CONFIG_HOME", Config.path());
        E.remove("PORTBENCH_PORTS");
        return E;
    }();
    // Where link 9 must put its link: the ports folder under XDG_CONFIG_HOME.
    std::string Link9 = Config.path().toStdString() + "/portbench/ports/com9";
};

TEST_F(CliLink, LinksUnlinksAndRefusesToOverwriteALinkToElsewhereUnlessForced)
{
    TCliResult R = Cli({"link", "9", QString::fromStdString(A.SlavePath())}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(fs::read_symlink(Link9).string(), A.SlavePath());
    // The same number with another target is refused with 1 and a hint at --force. The old link is
    // read back after, as an error alone would not show that it was left in place.
    R = Cli({"link", "9", QString::fromStdString(B.SlavePath())}, Env);
    EXPECT_EQ(R.Exit, 1);
    EXPECT_NE(R.Err.find("--force"), std::string::npos) << R.Err;
    EXPECT_EQ(fs::read_symlink(Link9).string(), A.SlavePath()) << "a refused link must stay as it was";
    R = Cli({"link", "--force", "9", QString::fromStdString(B.SlavePath())}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(fs::read_symlink(Link9).string(), B.SlavePath());
    R = Cli({"ports"}, Env);
    EXPECT_NE(R.Out.find("COM9  " + Link9 + " -> " + B.SlavePath()), std::string::npos) << R.Out;
    R = Cli({"unlink", "9"}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // symlink_status looks at the link itself. A plain exists follows links and would also say
    // false for a link that is there but leads nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link9)));
    // Unlinking a number with no link is an error, not a success with nothing to do.
    R = Cli({"unlink", "9"}, Env);
    EXPECT_EQ(R.Exit, 1);
}

struct TRefusal {
    const char* Name;
    // "PTY" in an argument stands for the path of the fixture's pseudo-terminal, which is known
    // only at run time.
    QStringList Arguments;
    // 64 for arguments that cannot be used, 2 for a port that cannot be opened or set as asked, 1
    // for a target that link refuses.
    int Exit;
    const char* Says;
};

class CliRefusals : public CliLink, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(CliRefusals, FailClearly)
{
    QStringList Arguments = GetParam().Arguments;
    // The row is copied first, since GetParam() is const. The replacement works inside strings and
    // respects case, so no other argument may contain PTY in capitals.
    Arguments.replaceInStrings("PTY", QString::fromStdString(A.SlavePath()));
    const TCliResult R = Cli(Arguments, Env);
    EXPECT_EQ(R.Exit, GetParam().Exit) << R.Err;
    EXPECT_NE(R.Err.find(GetParam().Says), std::string::npos) << R.Err;
    // A usage error is its cause and a pointer to --help, not the whole usage.
    if (GetParam().Exit == 64) {
        // Two line ends in all: the cause and the pointer. A cause that ran over two lines would
        // fail here.
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 2) << R.Err;
        EXPECT_TRUE(R.Err.ends_with("\nTry 'portbench-cli --help' for more information.\n")) << R.Err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusals,
    ::testing::Values(
        TRefusal{"NumberZero", {"link", "0", "PTY"}, 64, "1 to 255"},
        TRefusal{"NumberTooHigh", {"link", "256", "PTY"}, 64, "1 to 255"},
        TRefusal{"NotANumber", {"unlink", "x"}, 64, "1 to 255"},
        TRefusal{"NotASerialDevice", {"link", "9", "/dev/null"}, 1, "not a serial device"},
        TRefusal{"NoSuchDevice", {"link", "9", "/dev/ttyNOSUCH"}, 1, "nothing is at /dev/ttyNOSUCH"},
        TRefusal{"UnknownCommand", {"frobnicate"}, 64, "unknown command"},
        TRefusal{"NoCommand", {}, 64, "no command"},
        TRefusal{
            "BadCount", {"echo", "--count", "-3"}, 64, "--count takes a whole number from 1 to 10000000"},
        TRefusal{"PtyMultiplexer", {"link", "11", "/dev/pts/ptmx"}, 1, "not a serial device"},
        TRefusal{"ReportIntoNoFolder",
                 {"echo", "--duration", "30", "--junit", "/nonexistent/r.xml"},
                 64,
                 "cannot write a report: /nonexistent: No such file or directory"},
        TRefusal{"ReportOnADevice",
                 {"echo", "--count", "1", "--junit", "/dev/full"},
                 64,
                 "/dev/full is not a regular file"},
        TRefusal{"LineADriverDidNotTake",
                 {"pairs", "--out", "PTY", "--count", "1", "--line", "19200,7E1"},
                 2,
                 ": the driver did not take 19200,7E1: it holds 8 data bits, no parity\n"},
        TRefusal{"LoopWithoutAWire", {"loop", "--bytes", "10"}, 64, "loop needs a wire"},
        TRefusal{
            "LoopOnNoPort", {"loop", "--port", "/nonexistent/tty", "--bytes", "10"}, 2, "/nonexistent/tty"},
        TRefusal{"LoopChipLoopbackOfAPty",
                 {"loop", "--port", "PTY", "--chip-loopback", "--bytes", "10"},
                 2,
                 "has no loopback of its own: its driver has no modem control lines"},
        TRefusal{"LoopLineADriverDidNotTake",
                 {"loop", "--port", "PTY", "--line", "19200,7E1"},
                 2,
                 ": the driver did not take 19200,7E1: it holds 8 data bits, no parity\n"},
        TRefusal{"LinesOnAPty",
                 {"lines", "--port", "PTY", "--expect", "loopback"},
                 2,
                 "has no modem control lines (a pseudo-terminal, say)"},
        TRefusal{"LinesWithTwoWires",
                 {"lines", "--port", "3", "--out", "4", "--in", "5"},
                 64,
                 "lines takes one wire"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// link takes its note from the same rule as Connect: with PORTBENCH_PORTS
// set, the new link is not where COM9 leads, and it says where that is.
// The top-level help lists the commands a line each; each command's own
// help (COMMAND --help, help COMMAND) has its options and not the others'.
TEST(CliHelp, EachCommandHasItsOwn)
{
    const TCliResult Top = Cli({"--help"});
    EXPECT_EQ(Top.Exit, 0);
    EXPECT_LT(std::count(Top.Out.begin(), Top.Out.end(), '\n'), 40) << Top.Out;
    EXPECT_NE(Top.Out.find("'portbench-cli COMMAND --help'"), std::string::npos) << Top.Out;
    struct TCase {
        const char* Command;
        const char* Has;
        const char* HasNot;
    };
    for (const TCase& C :
         {TCase{"echo", "--timeout MS", "--chip-loopback"}, TCase{"pairs", "--now", "--timeout"},
          TCase{"loop", "--chip-loopback", "--eol"}, TCase{"lines", "--expect", "--bytes"}}) {
        SCOPED_TRACE(C.Command);
        EXPECT_NE(Top.Out.find("\n  " + std::string(C.Command) + " "), std::string::npos) << Top.Out;
        const TCliResult Own = Cli({C.Command, "--help"});
        EXPECT_EQ(Own.Exit, 0);
        EXPECT_TRUE(Own.Out.starts_with("usage: portbench-cli " + std::string(C.Command) + " ")) << Own.Out;
        EXPECT_NE(Own.Out.find(C.Has), std::string::npos) << Own.Out;
        EXPECT_EQ(Own.Out.find(C.HasNot), std::string::npos) << Own.Out;
        EXPECT_EQ(Cli({"help", C.Command}).Out, Own.Out);
    }
}

// link takes its note from the same rule as Connect: with PORTBENCH_PORTS
// set, the new link is not where COM9 leads, and it says where that is.
TEST_F(CliLink, UnderTheOverrideFolderTheNoteSaysWhatConnectOpens)
{
    // Only this test's Env is changed. The command still succeeds under the override, so its text
    // is a note and not a refusal.
    Env.insert("PORTBENCH_PORTS", QString::fromStdString(Folder.Path()));
    const TCliResult R = Cli({"link", "9", QString::fromStdString(A.SlavePath())}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // Compared whole: nothing else may be on standard error.
    EXPECT_EQ(R.Err, "note: PORTBENCH_PORTS=" + Folder.Path()
                         + " is set: COM numbers lead only to its links; while it is set, COM9 opens "
                         + Folder.Path() + "/com9\n");
}

// --line sets the whole format, a rate outside the speed table included, for
// the run only; the summary and the reports name the format used.
TEST_F(CliLink, ALineFormatIsSetAsAskedNamedInTheReportsAndUndoneAfter)
{
    const QString Pty = QString::fromStdString(A.SlavePath());
    TCliResult R = Cli({"pairs", "--out", Pty, "--count", "1"}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // The window's 7E1 asked, and the line a pseudo-terminal holds named: it keeps no parity.
    EXPECT_NE(R.Err.find(", line: 19200,8N1\n"), std::string::npos) << "the line held: " << R.Err;

    std::array<char, 4096> Chunk{};
    while (::read(A.Master(), Chunk.data(), Chunk.size()) > 0) {
        // the first run's pair
    }
    const int Before = serial::ArbitraryRate(A.Slave());
    const QTemporaryDir Reports;
    const QString Json = Reports.path() + "/s.json", JUnit = Reports.path() + "/j.xml";
    QProcess P;
    P.setProcessEnvironment(Env);
    P.start(testkit::built::Cli, {"pairs", "--out", Pty, "--count", "3", "--line", "250000,8N2,rtscts",
                                  "--summary-json", Json, "--junit", JUnit});
    ASSERT_TRUE(P.waitForStarted(5000));
    // Once the first pair is out, the line is as asked.
    std::string Wire;
    for (int I = 0; I < 1000 && Wire.find("$GPRMC") == std::string::npos; ++I) {
        const ssize_t N = ::read(A.Master(), Chunk.data(), Chunk.size());
        if (N > 0)
            Wire.append(Chunk.data(), static_cast<std::size_t>(N));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(Wire.find("$GPRMC"), std::string::npos) << "no pair went out";
    termios T{};
    ASSERT_EQ(::tcgetattr(A.Slave(), &T), 0);
    EXPECT_EQ(serial::ArbitraryRate(A.Slave()), 250000);
    EXPECT_NE(T.c_cflag & CSTOPB, 0U);
    EXPECT_NE(T.c_cflag & CRTSCTS, 0U);
    ASSERT_TRUE(P.waitForFinished(10000));
    const std::string Err = P.readAllStandardError().toStdString();
    EXPECT_EQ(P.exitCode(), 0) << Err;
    EXPECT_NE(Err.find(", line: 250000,8N2,rtscts\n"), std::string::npos) << Err;
    QFile J(Json), X(JUnit);
    ASSERT_TRUE(J.open(QIODevice::ReadOnly) && X.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(J.readAll())["line"], "250000,8N2,rtscts");
    EXPECT_TRUE(X.readAll().contains("<property name=\"line\" value=\"250000,8N2,rtscts\"/>"));
    EXPECT_EQ(serial::ArbitraryRate(A.Slave()), Before) << "the port keeps the rate it was found at";
}

TEST_F(CliLink, AnUnwritablePortsFolderFailsClearly)
{
    // A file where the configuration folder should be: nothing can be made under it.
    const std::string File = Config.path().toStdString() + "/file";
    // A plain file in the way stops a folder from being made even for root, whom missing
    // permissions would not stop.
    std::ofstream(File) << "x";
    Env.insert("XDG_CONFIG_HOME", QString::fromStdString(File));
    const TCliResult R = Cli({"link", "9", QString::fromStdString(A.SlavePath())}, Env);
    EXPECT_EQ(R.Exit, 1);
    EXPECT_NE(R.Err.find("cannot make"), std::string::npos) << R.Err;
}

// Without XDG_CONFIG_HOME, the ports folder is under HOME: one that is
// unset, relative or gone is no place to make it (not /nonexistent/.config,
// not ./relhome/.config).
class CliLinkHome : public CliLink,
                    public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(CliLinkHome, IsRefusedWithoutAUsableHome)
{
    const QTemporaryDir Cwd;
    Env.remove("XDG_CONFIG_HOME");
    const std::string Home = GetParam().first;
    if (Home == "(unset)")
        Env.remove("HOME");
    else
        Env.insert("HOME", QString::fromStdString(Home));
    QProcess P;
    P.setProcessEnvironment(Env);
    P.setWorkingDirectory(Cwd.path());
    P.start(QString(testkit::built::Cli), {"link", "9", QString::fromStdString(A.SlavePath())});
    ASSERT_TRUE(P.waitForFinished(10000));
    const std::string Err = P.readAllStandardError().toStdString();
    EXPECT_EQ(P.exitCode(), 1) << Err;
    EXPECT_NE(Err.find(std::string("no home folder to keep the ports folder in: ") + GetParam().second),
              std::string::npos)
        << Err;
    EXPECT_TRUE(QDir(Cwd.path()).isEmpty()) << "something was made where the program ran";
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/.config"));
}

INSTANTIATE_TEST_SUITE_P(Homes, CliLinkHome,
                         ::testing::Values(std::pair{"(unset)", "HOME is not set"},
                                           std::pair{"relhome", "HOME=relhome is not an absolute path"},
                                           std::pair{"/nonexistent", "HOME=/nonexistent is not a folder"}),
                         [](const auto& Info) {
                             // The names go by position, so they must be changed together with the
                             // values above; a fourth pair would be named Gone as well.
                             return std::string(Info.index == 0   ? "Unset"
                                                : Info.index == 1 ? "Relative"
                                                                  : "Gone");
                         });

// Both tests headless against the virtual device.
using testsupport::Lines;

// A log with its stamps blotted out: the rest of each line is the same in
// every front end for the same probes and the same device.
std::vector<std::string> Unstamped(const std::vector<std::string>& Log)
{
    // Takes a bracketed stamp and the blank after it at the start of a line: "[12:00:01]
    // Connected" becomes "[stamp] Connected". A line with no stamp stays as it is, so a stamp
    // missing on one side still shows as a difference.
    static const std::regex Stamp(R"(^\[[^\]]*\] )");
    std::vector<std::string> Out;
    Out.reserve(Log.size());
    for (const std::string& L : Log)
        Out.push_back(std::regex_replace(L, Stamp, "[stamp] ", std::regex_constants::format_first_only));
    return Out;
}

// Given to the companion with --seed and to the window with MTSeed, so that both draw the same
// probes and their logs can be compared.
constexpr std::uint32_t Seed = 20130629;

// The probes a device's record shows it took, in order, as hex.
std::vector<std::string> RecordedProbes(const std::string& Record)
{
    // [^}]* keeps a match within one event, so a probe's hex is not taken from a later one. Group
    // 1 is the hex alone.
    static const std::regex Probe(R"re(\{"event": "probe", [^}]*"hex": "([0-9A-F]*)")re");
    std::vector<std::string> Out;
    for (auto It = std::sregex_iterator(Record.begin(), Record.end(), Probe); It != std::sregex_iterator();
         ++It)
        Out.push_back((*It)[1]);
    return Out;
}

std::size_t Figure(const std::string& Summary, const std::string& Name)
{
    // The name, a colon and a blank are skipped, and stoul stops at the first character that is no
    // digit: in "probes sent: 2, judged: 2, clean: 2", "judged" gives 2. A missing name gives
    // 9999, which none of the expected counts equals.
    const auto At = Summary.find(Name + ": ");
    return At == std::string::npos ? 9999 : std::stoul(Summary.substr(At + Name.size() + 2));
}

// The window's own log of the same run: the same device mode, the same
// probes (from Seed), as many sends (probes seen going out, or sentences the
// device took).
std::vector<std::string> WindowLog(int Test, std::size_t Sends, testsupport::TVirtualDevice& Device)
{
    TMainForm Form;
    // Seeded just before Connect, so that nothing drawn while the form was built can shift the
    // probes.
    MTSeed(Seed);
    Form.SetTestRadiosItemIndex(Test);
    Form.ConnectButton()->click();
    std::size_t Probes = 0;
    std::string Last;
    const auto Sent = [&] {
        // Two lines come besides the sentences, and each pair adds one for each of its two: for 3
        // pairs, 8 lines.
        if (Test == 1)
            return Lines(Device.Output()).size() >= 2 + 2 * Sends;
        // A probe counts when LatestSent() differs from what the last poll saw, so polls must come
        // faster than probes.
        if (Form.Run().LatestSent() != Last) {
            Last = Form.Run().LatestSent();
            ++Probes;
        }
        return Probes >= Sends;
    };
    EXPECT_TRUE(WaitUntil(Sent, 20s));
    // The same button disconnects. The log is read after that, so that it ends as the companion's
    // does.
    Form.ConnectButton()->click();
    std::vector<std::string> Log;
    for (std::size_t I = 0; I < Form.Log().Count(); ++I)
        Log.push_back(Form.Log().Shown(I).toStdString());
    return Log;
}

struct THeadless {
    const char* Mode;
    const char* Test;
    int Count;
    int Exit;
    std::size_t Mismatches;
    std::size_t Timeouts;
    std::size_t Late = 0; // replies that are the probe before: late, not changed
    // The only replies answer the last probe: no next probe to time a gap to.
    bool NoGap = false;
};

class CliRun : public ::testing::TestWithParam<THeadless> {};

TEST_P(CliRun, ExitsSummarisesAndLogsAsTheWindowDoes)
{
    const THeadless& Row = GetParam();
    const bool Echo = std::string(Row.Test) == "echo";
    QTemporaryDir Work;
    const QString JUnit = Work.path() + "/report.xml";
    // Kept outside the two blocks, as each block ends its device before the next one starts.
    std::vector<std::string> Ours;
    std::vector<std::string> OurProbes;
    {
        testsupport::TVirtualDevice Device({Row.Mode});
        QStringList Args{Row.Test, "--count", QString::number(Row.Count), "--junit", JUnit};
        // pairs refuses --seed, so only echo gets it.
        if (Echo)
            Args << "--seed" << QString::number(Seed);
        const TCliResult R = Cli(Args);
        EXPECT_EQ(R.Exit, Row.Exit) << R.Err;
        if (Echo) {
            EXPECT_EQ(Figure(R.Err, "judged"), static_cast<std::size_t>(Row.Count)) << R.Err;
            EXPECT_EQ(Figure(R.Err, "probes sent"), static_cast<std::size_t>(Row.Count))
                << "no probe goes out that the count does not judge\n"
                << R.Err;
            EXPECT_EQ(Figure(R.Err, "mismatches"), Row.Mismatches) << R.Err;
            EXPECT_EQ(Figure(R.Err, "timeouts"), Row.Timeouts) << R.Err;
            // Each judged probe falls under one verdict: for corrupt, 14 less 2 mismatches leaves
            // 12 clean.
            EXPECT_EQ(Figure(R.Err, "clean"), Row.Count - Row.Mismatches - Row.Timeouts - Row.Late) << R.Err;
            // The summary leaves late out when there was none. Without the search first, Figure
            // would give its 9999 for it.
            EXPECT_EQ(R.Err.find(", late: ") == std::string::npos ? 0 : Figure(R.Err, "late"), Row.Late)
                << R.Err;
            // Replies came unless every probe timed out.
            EXPECT_EQ(R.Err.find("reply to next probe: p50 ") != std::string::npos,
                      Row.Timeouts < static_cast<std::size_t>(Row.Count) && !Row.NoGap)
                << R.Err;
            EXPECT_EQ(R.Err.find("round trip as delivered: p50 ") != std::string::npos,
                      Row.Timeouts < static_cast<std::size_t>(Row.Count))
                << R.Err;
        } else {
            EXPECT_EQ(Figure(R.Err, "pairs written"), static_cast<std::size_t>(Row.Count)) << R.Err;
            // A prefix, so that a mean of 1000 and one of 1012 both pass.
            EXPECT_NE(R.Err.find("period: mean 10"), std::string::npos) << R.Err;
            // The device checked every sentence: each pair is a valid GGA and RMC.
            WaitUntil(
                [&] { return Lines(Device.Output()).size() >= 2 + 2 * static_cast<std::size_t>(Row.Count); },
                2s);
            const std::string Seen = Device.Output();
            EXPECT_EQ(Seen.find("BAD"), std::string::npos) << Seen;
            std::size_t Ok = 0;
            // At moves one character past each find, or the same text would be found again without
            // end. Two sentences a pair, so 3 pairs make 6.
            for (std::size_t At = 0; (At = Seen.find("OK $GP", At)) != std::string::npos; ++At)
                ++Ok;
            EXPECT_EQ(Ok, 2 * static_cast<std::size_t>(Row.Count)) << Seen;
        }
        Ours = Lines(R.Out);
        // Asked for while the device still runs: it is gone at the end of this block.
        OurProbes = RecordedProbes(Device.Record());
    }
    {
        // The window, on a fresh device in the same mode, for as many sends.
        testsupport::TVirtualDevice Device({Row.Mode});
        // The window is stopped from outside. For 10 echo probes it is let go on to the 11th send,
        // because by then the tenth has its verdict in the log.
        const auto Window = WindowLog(Echo ? 0 : 1, Echo ? Row.Count + 1 : Row.Count, Device);
        EXPECT_EQ(Unstamped(Ours), Unstamped(Window));
        // The same probes went out (the window sent one more, after its last
        // judged reply).
        if (Echo) {
            std::vector<std::string> WindowProbes = RecordedProbes(Device.Record());
            const auto Count = static_cast<std::size_t>(Row.Count);
            EXPECT_EQ(OurProbes.size(), Count);
            ASSERT_GE(WindowProbes.size(), Count);
            WindowProbes.resize(Count);
            EXPECT_EQ(OurProbes, WindowProbes);
        }
    }
    // The JUnit report parses and counts what the summary counts.
    const auto [Cases, Failures] = testsupport::JUnitCasesAndFailures(JUnit);
    EXPECT_EQ(Cases, Row.Count);
    // A late reply is a failure too: in the late row, one timeout and one late reply make 2
    // failures in 2 cases.
    EXPECT_EQ(static_cast<std::size_t>(Failures), Row.Mismatches + Row.Timeouts + Row.Late);
}

// late: the device answers 1.2 s after each probe and the next probe follows
// each reply at once, so the third probe's reply lands on its own timeout to
// the millisecond and its verdict is a race; two probes (a timeout, then the
// first reply judged late) are decided by 0.7 s.
INSTANTIATE_TEST_SUITE_P(Modes, CliRun,
                         ::testing::Values(THeadless{"echo", "echo", 10, 0, 0, 0},
                                           THeadless{"echo-crlf", "echo", 5, 1, 4, 0},
                                           THeadless{"corrupt", "echo", 14, 1, 2, 0},
                                           THeadless{"silent", "echo", 2, 1, 0, 2},
                                           THeadless{"high-bit", "echo", 2, 1, 0, 2},
                                           THeadless{"wrong-parity", "echo", 3, 1, 3, 0},
                                           THeadless{"late", "echo", 2, 1, 0, 1, 1, true},
                                           THeadless{"gps-sink", "pairs", 3, 0, 0, 0}),
                         [](const auto& Info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so echo-crlf with echo becomes echo_crlf_echo.
                             std::string Name = std::string(Info.param.Mode) + "_" + Info.param.Test;
                             std::replace(Name.begin(), Name.end(), '-', '_');
                             return Name;
                         });

// Replies ended otherwise than by CR are taken with --eol; bytes that come
// back with no line end at all (a bare cable, a loopback plug) are named in
// the summary and the reports; --timeout sets each reply's wait.
TEST(CliReplies, EndedOtherwiseOrNotAtAll)
{
    {
        const testsupport::TVirtualDevice Device({"echo-crlf"});
        const TCliResult R = Cli({"echo", "--count", "5", "--eol", "crlf"});
        EXPECT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(Figure(R.Err, "clean"), 5U) << R.Err;
        // Without it, the LF left by each CR leads the next reply: the summary says what that means.
        const TCliResult Cr = Cli({"echo", "--count", "3"});
        EXPECT_NE(Cr.Err.find(" began with LF: a device that ends its lines with CR LF? (--eol crlf)\n"),
                  std::string::npos)
            << Cr.Err;
    }
    {
        // CR LF asked of a device that ends its lines with CR alone.
        const testsupport::TVirtualDevice Device({"echo"});
        const TCliResult R = Cli({"echo", "--count", "2", "--eol", "crlf", "--timeout", "300"});
        EXPECT_EQ(R.Exit, 1) << R.Err;
        EXPECT_NE(
            R.Err.find(" none ended by CR LF, but some by CR: a device that ends its lines so? (--eol cr)\n"),
            std::string::npos)
            << R.Err;
        EXPECT_EQ(R.Err.find("bare cable"), std::string::npos) << R.Err;
    }
    {
        // Bit 7 set on every byte, CR too, on an 8-bit line: the parity bit taken as data.
        const testsupport::TVirtualDevice Device({"high-bit"});
        const TCliResult R = Cli({"echo", "--count", "2", "--timeout", "300"});
        EXPECT_EQ(R.Exit, 1) << R.Err;
        EXPECT_NE(R.Err.find(", but some by CR with bit 7 set (0x8D): a parity bit taken as data?"),
                  std::string::npos)
            << R.Err;
        EXPECT_EQ(R.Err.find("bare cable"), std::string::npos) << R.Err;
    }
    testsupport::TPortFolder Ports;
    testsupport::TPtyPort& Out = Ports.Add(1);
    testsupport::TPtyPort& In = Ports.Add(2);
    // The wire: every byte out comes back in, as it went.
    std::atomic<bool> Stop{false};
    std::atomic<std::size_t> Moved{0};
    std::thread Wire([&] {
        std::array<char, 512> Chunk{};
        while (!Stop) {
            const ssize_t N = ::read(Out.Master(), Chunk.data(), Chunk.size());
            if (N > 0 && ::write(In.Master(), Chunk.data(), static_cast<std::size_t>(N)) == N)
                Moved += static_cast<std::size_t>(N);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const QTemporaryDir Work;
    const QString Json = Work.path() + "/s.json", JUnit = Work.path() + "/j.xml";
    const TCliResult R = Cli({"echo", "--out", "1", "--in", "2", "--count", "3", "--timeout", "500",
                              "--summary-json", Json, "--junit", JUnit});
    Stop = true;
    Wire.join();
    EXPECT_EQ(R.Exit, 1) << R.Err;
    const std::string Bytes = std::to_string(Moved.load());
    EXPECT_NE(R.Err.find("\n" + Bytes + " bytes arrived, none ended by CR (a bare cable or loopback?)\n"),
              std::string::npos)
        << R.Err;
    QFile J(Json), X(JUnit);
    ASSERT_TRUE(J.open(QIODevice::ReadOnly) && X.open(QIODevice::ReadOnly));
    const QJsonObject S = QJsonDocument::fromJson(J.readAll()).object();
    EXPECT_EQ(S["timeouts"].toInt(), 3);
    EXPECT_EQ(S["unended_bytes"].toInteger(), static_cast<qint64>(Moved.load()));
    EXPECT_LT(S["seconds"].toDouble(), 2.9) << "three waits of 500 ms, not of a second";
    EXPECT_TRUE(
        X.readAll().contains(QByteArray::fromStdString("; " + Bytes + " bytes arrived, none ended by CR")));
}

// pairs --now: the device sees today's UTC date and a time that moves, in
// sentences whose checksums it takes.
TEST(CliPairs, NowStampsTheClockTheDeviceSees)
{
    const testsupport::TVirtualDevice Device({"gps-sink"});
    const TCliResult R = Cli({"pairs", "--count", "2", "--now"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // Taken after the run and turned into UTC, as day, month and two-digit year: the form of the
    // date field in an RMC sentence.
    const std::time_t Today = std::time(nullptr);
    std::tm Utc{};
    ::gmtime_r(&Today, &Utc);
    char Date[16];
    std::strftime(Date, sizeof Date, "%d%m%y", &Utc);
    // The device may still be reading the last pair when the companion has ended.
    const auto Sentences = [&Device] {
        const std::string R = Device.Record();
        std::size_t N = 0;
        for (auto At = R.find("\"sentence\""); At != std::string::npos; At = R.find("\"sentence\"", At + 1))
            ++N;
        return N;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Sentences() >= 4; }, std::chrono::seconds(10)));
    const std::string Record = Device.Record();
    std::vector<std::string> Times;
    // Group 1 is the device's verdict on the sentence, 2 its kind, 3 the time and 4 the rest. Of
    // the two kinds RMC carries the date, so it is looked for there. With two pairs, times 0 and 1
    // belong to the first and 2 and 3 to the second.
    const std::regex Sentence(
        R"re("ok": (true|false), "problem": "[^"]*", "text": "\$GP(GGA|RMC),(\d{6}\.\d{3}),([^"]*)")re");
    for (auto It = std::sregex_iterator(Record.begin(), Record.end(), Sentence); It != std::sregex_iterator();
         ++It) {
        EXPECT_EQ((*It)[1], "true") << (*It)[0];
        if ((*It)[2] == "RMC") {
            EXPECT_NE((*It)[4].str().find(std::string(",") + Date + ","), std::string::npos) << (*It)[0];
        }
        Times.push_back((*It)[3]);
    }
    ASSERT_EQ(Times.size(), 4U) << Record;
    EXPECT_EQ(Times[0], Times[1]) << "one moment a pair";
    EXPECT_NE(Times[1], Times[2]) << "the clock moves from pair to pair";
    EXPECT_EQ(Record.find("191152.699"), std::string::npos) << "the recorded time is gone";
}

// Run as root or from a service, without XDG_RUNTIME_DIR: standard error
// holds the summary and nothing of Qt's.
TEST(CliRunFailures, StandardErrorHoldsOnlyTheCompanionsOwnTexts)
{
    const testsupport::TVirtualDevice Device({"echo"});
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // Qt warns on standard error when this variable is missing; taking it out here gives such a
    // text the chance to show up.
    Env.remove("XDG_RUNTIME_DIR");
    const TCliResult R = Cli({"echo", "--count", "2"}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const std::vector<std::string> Err = Lines(R.Err);
    // Exactly five lines, each then checked by its start: a sixth from elsewhere fails here.
    ASSERT_EQ(Err.size(), 5U) << R.Err;
    EXPECT_EQ(Err[0].rfind("out: COM9 (", 0), 0U) << R.Err;
    EXPECT_EQ(Err[1].rfind("probes sent: 2, judged: 2, clean: 2, mismatches: 0, timeouts: 0 in ", 0), 0U)
        << R.Err;
    EXPECT_EQ(Err[2].rfind("round trip on the wire: p50 ", 0), 0U) << R.Err;
    EXPECT_EQ(Err[3].rfind("round trip as delivered: p50 ", 0), 0U) << R.Err;
    EXPECT_EQ(Err[4].rfind("reply to next probe: p50 ", 0), 0U) << R.Err;
}

// A signal ends a run with its summary and its reports, and its locks gone.
// One that cuts a count or a time short is no clean ending: 128 + the
// signal, as a shell reports it, and the reports say so; Ctrl+C, SIGTERM or
// SIGHUP end a run without either normally.
struct TSignalCase {
    const char* Name;
    QStringList Arguments;
    int Signal;
    int Exit;
    const char* Says; // in the summary, the JUnit report and --summary-json; "" for a normal ending
};

class CliSignals : public ::testing::TestWithParam<TSignalCase> {};

TEST_P(CliSignals, EndTheRunWithItsSummaryAndSayWhenTheyCutItShort)
{
    const TSignalCase& Row = GetParam();
    testsupport::TVirtualDevice Device({"echo"});
    QTemporaryDir Work;
    const QString JUnit = Work.path() + "/report.xml";
    const QString Json = Work.path() + "/summary.json";
    QProcess P;
    P.start(QString(testkit::built::Cli),
            Row.Arguments + QStringList{"--junit", JUnit, "--summary-json", Json});
    ASSERT_TRUE(P.waitForStarted());
    std::string Out;
    ASSERT_TRUE(WaitUntil([&] {
        Out += P.readAllStandardOutput().toStdString();
        return Out.find("Connected, testing...") != std::string::npos;
    }));
    testsupport::Spin(1200ms);
    const auto Pid = static_cast<pid_t>(P.processId());
    const std::string Lock = serial::TUucpLock::SystemFolders()[0] + "/"
                           + serial::TUucpLock::LockName(std::filesystem::canonical(testsupport::ComPath(9)));
    EXPECT_EQ(serial::TUucpLock::OwnerOf(Lock), Pid) << "the run holds no lock to leave behind";
    ::kill(Pid, Row.Signal);
    ASSERT_TRUE(P.waitForFinished(5000));
    Out += P.readAllStandardOutput().toStdString();
    const std::string Err = P.readAllStandardError().toStdString();
    EXPECT_EQ(P.exitStatus(), QProcess::NormalExit) << "killed by the signal";
    EXPECT_EQ(P.exitCode(), Row.Exit) << Err;
    EXPECT_NE(Out.find("Disconnected."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Lock)) << "its lock stayed";
    const bool Pairs = Row.Arguments[0] == "pairs";
    EXPECT_GE(Figure(Err, Pairs ? "pairs written" : "judged"), 1U) << Err;
    const std::string Says = Row.Says;
    QFile Report(JUnit);
    ASSERT_TRUE(Report.open(QIODevice::ReadOnly));
    const std::string Xml = Report.readAll().toStdString();
    QFile Summary(Json);
    ASSERT_TRUE(Summary.open(QIODevice::ReadOnly));
    const QJsonObject Facts = QJsonDocument::fromJson(Summary.readAll()).object();
    EXPECT_EQ(Facts["exit_status"].toInt(), Row.Exit);
    if (Says.empty()) {
        EXPECT_EQ(Err.find("interrupted"), std::string::npos) << Err;
        EXPECT_NE(Xml.find("errors=\"0\""), std::string::npos) << Xml;
        EXPECT_TRUE(Facts["interrupted"].isNull());
    } else {
        // "interrupted by SIGTERM after 18 of 100000 probes", with the count as judged.
        const std::size_t Done = Figure(Err, Pairs ? "pairs written" : "judged");
        const std::string Literal = std::regex_replace(Says, std::regex(R"([+])"), R"(\+)");
        const std::regex Line(Literal + std::string(" after ") + std::to_string(Done)
                              + R"( (of \d+ )?(probes|pairs))");
        EXPECT_TRUE(std::regex_search(Err, Line)) << Err;
        EXPECT_NE(Xml.find("<error type=\"interrupted\" message=\"" + Says), std::string::npos) << Xml;
        EXPECT_NE(Xml.find("errors=\"1\""), std::string::npos) << Xml;
        EXPECT_EQ(Facts["interrupted"].toString().toStdString().rfind(Says, 0), 0U);
    }
}

// A run that judged nothing found nothing right either; a summary that
// could not be written is an output error.
TEST(CliRunFailures, ARunThatJudgedNothingOrLostItsSummaryIsNotClean)
{
    testsupport::TVirtualDevice Device({"silent"});
    QProcess P;
    P.start(QString(testkit::built::Cli), {"echo"});
    ASSERT_TRUE(P.waitForStarted());
    std::string Out;
    ASSERT_TRUE(WaitUntil([&] {
        Out += P.readAllStandardOutput().toStdString();
        return Out.find("Connected, testing...") != std::string::npos;
    }));
    ::kill(static_cast<pid_t>(P.processId()), SIGINT); // before the first reply's wait is over
    ASSERT_TRUE(P.waitForFinished(5000));
    const std::string Err = P.readAllStandardError().toStdString();
    EXPECT_EQ(P.exitCode(), 1) << Err;
    EXPECT_EQ(Figure(Err, "judged"), 0U) << Err;

    for (const char* Redirect : {"2>/dev/full", "2>&-"}) {
        SCOPED_TRACE(Redirect);
        QProcess Shell;
        Shell.start("/bin/sh", {"-c", QStringLiteral("exec \"$0\" echo --count 1 %1").arg(Redirect),
                                testkit::built::Cli});
        ASSERT_TRUE(Shell.waitForFinished(30000));
        EXPECT_EQ(Shell.exitCode(), 74) << Shell.readAllStandardOutput().toStdString();
    }
}

// The statuses are 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM (15), 129 for
// SIGHUP (1). Without a limit, SIGINT and SIGTERM are a normal end and give 0, but SIGQUIT,
// SIGUSR2 and the real-time signal still count as an interruption. SIGRTMIN is a value known only
// at run time, so that row computes its status.
INSTANTIATE_TEST_SUITE_P(
    Endings, CliSignals,
    ::testing::Values(
        TSignalCase{"CtrlCWithoutALimit", {"echo"}, SIGINT, 0, ""},
        TSignalCase{"SigtermWithoutALimit", {"echo"}, SIGTERM, 0, ""},
        TSignalCase{
            "SigtermCutsACount", {"echo", "--count", "100000"}, SIGTERM, 143, "interrupted by SIGTERM"},
        TSignalCase{"CtrlCCutsACount", {"echo", "--count", "100000"}, SIGINT, 130, "interrupted by SIGINT"},
        TSignalCase{"SighupCutsATime", {"echo", "--duration", "600"}, SIGHUP, 129, "interrupted by SIGHUP"},
        TSignalCase{"SigtermCutsPairs", {"pairs", "--count", "1000"}, SIGTERM, 143, "interrupted by SIGTERM"},
        TSignalCase{"SigquitWithoutALimit", {"echo"}, SIGQUIT, 131, "interrupted by SIGQUIT"},
        TSignalCase{"Sigusr1", {"echo", "--count", "100000"}, SIGUSR1, 138, "interrupted by SIGUSR1"},
        TSignalCase{"Sigusr2", {"pairs"}, SIGUSR2, 140, "interrupted by SIGUSR2"},
        TSignalCase{"Sigalrm", {"echo", "--duration", "600"}, SIGALRM, 142, "interrupted by SIGALRM"},
        TSignalCase{"RealTime", {"echo"}, SIGRTMIN + 2, 128 + SIGRTMIN + 2, "interrupted by SIGRTMIN+2"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace

namespace {

// A device that answers 1.2 s after each probe: every reply lands in the
// next probe's wait, and is timed from the probe it answers, not that one.
TEST(CliLate, ARepliesRoundTripRunsFromTheProbeItAnswers)
{
    testsupport::TVirtualDevice Device({"late"});
    QTemporaryDir Work;
    const QString Timings = Work.path() + "/timings.csv";
    const TCliResult R = Cli({"echo", "--count", "4", "--timings", Timings});
    EXPECT_EQ(R.Exit, 1) << R.Err;
    QFile Csv(Timings);
    ASSERT_TRUE(Csv.open(QIODevice::ReadOnly));
    int Late = 0;
    for (const std::string& Row : Lines(Csv.readAll().toStdString())) {
        std::vector<std::string> Fields;
        std::stringstream In(Row);
        for (std::string F; Fields.size() < 5 && std::getline(In, F, ',');)
            Fields.push_back(F);
        // The header and the timeouts go no further; the fifth field is the verdict.
        if (Fields.size() < 5 || Fields[4] != "late")
            continue;
        ++Late;
        // Timed from the wrong probe, the figure would be near 200 ms, since the next probe goes
        // out when the first one's wait of 1000 ms is over: 1200 - 1000.
        EXPECT_NEAR(std::stod(Fields[3]), 1200, 150) << Row;
    }
    EXPECT_GE(Late, 2) << R.Err;
    const auto P50 = R.Err.find("round trip on the wire: p50 ");
    ASSERT_NE(P50, std::string::npos) << R.Err;
    // 28 is the length of the text searched for, which puts the number first; stod stops after it.
    EXPECT_NEAR(std::stod(R.Err.substr(P50 + 28)), 1200, 150) << R.Err;
}

} // namespace

namespace {

// --summary-json holds what the summary says, the ports as given and as
// opened, why a port would not open, and the exit status, for every ending.
struct TJsonCase {
    const char* Name;
    const char* Mode;
    QStringList Arguments;
    int Exit;
    bool Connected;
    const char* Counted; // the count that must match: "judged" or "pairs_written"
    int Count;
    const char* Refused; // the cause of the first refusal, or ""
};

class CliSummaryJson : public ::testing::TestWithParam<TJsonCase> {};

TEST_P(CliSummaryJson, SaysForScriptsWhatTheSummarySays)
{
    const TJsonCase& Row = GetParam();
    const testsupport::TVirtualDevice Device({Row.Mode});
    const QTemporaryDir Work;
    const QString File = Work.path() + "/summary.json";
    const testsupport::TCliResult R
        = testsupport::Cli(QStringList(Row.Arguments) << "--summary-json" << File);
    EXPECT_EQ(R.Exit, Row.Exit) << R.Err;
    QFile In(File);
    ASSERT_TRUE(In.open(QIODevice::ReadOnly)) << R.Err;
    QJsonParseError Error{};
    const QJsonObject J = QJsonDocument::fromJson(In.readAll(), &Error).object();
    ASSERT_EQ(Error.error, QJsonParseError::NoError) << Error.errorString().toStdString();
    EXPECT_EQ(J["exit_status"].toInt(), Row.Exit);
    EXPECT_EQ(J["connected"].toBool(), Row.Connected);
    EXPECT_EQ(J[Row.Counted].toInt(), Row.Count);
    EXPECT_EQ(J["out"]["given"].toString(), "9");
    EXPECT_EQ(J["out"]["com"].toInt(), 9);
    EXPECT_EQ(J["out"]["label"].toString().toStdString(),
              "COM9 (" + fs::canonical(Device.Folder + "/com9").string() + ")");
    const QJsonArray Refused = J["refused"].toArray();
    EXPECT_EQ(Refused.isEmpty(), std::string(Row.Refused).empty());
    if (!Refused.isEmpty()) {
        EXPECT_EQ(Refused[0]["cause"].toString(), Row.Refused);
        EXPECT_NE(R.Err.find(Refused[0]["text"].toString().toStdString() + "\n"), std::string::npos)
            << "the same words as standard error\n"
            << R.Err;
    } else if (std::string(Row.Counted) == "judged") {
        EXPECT_EQ(J["judged"].toInt(),
                  J["clean"].toInt() + J["mismatches"].toInt() + J["late"].toInt() + J["timeouts"].toInt());
        EXPECT_EQ(J["round_trip_ms"]["count"].toInt(), J["judged"].toInt() - J["timeouts"].toInt());
        // Every probe sent is accounted for: judged, lost to an outage, or in flight at the end.
        int Lost = 0;
        for (const auto O : J["outages"].toArray())
            Lost += O.toObject()["lost"].toInt();
        EXPECT_EQ(J["probes_sent"].toInt(), J["judged"].toInt() + Lost + J["in_flight_at_end"].toInt());
    }
}

// The Refused row asks for COM12 as the in port, which the device does not make, so nothing is
// judged.
INSTANTIATE_TEST_SUITE_P(
    Endings, CliSummaryJson,
    ::testing::Values(TJsonCase{"Clean", "echo", {"echo", "--count", "3"}, 0, true, "judged", 3, ""},
                      TJsonCase{"Failed", "silent", {"echo", "--count", "1"}, 1, true, "timeouts", 1, ""},
                      TJsonCase{
                          "Pairs", "gps-sink", {"pairs", "--count", "2"}, 0, true, "pairs_written", 2, ""},
                      TJsonCase{"Refused", "echo", {"echo", "--in", "12"}, 2, false, "judged", 0, "absent"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace

// In the C locale, which orders no date as people read it, the log is stamped in ISO 8601.
TEST(CliStamp, TheCLocaleStampsInIso8601)
{
    const testsupport::TVirtualDevice Device({"echo"});
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("LC_ALL", "C");
    const TCliResult R = Cli({"echo", "--count", "1"}, Env);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_TRUE(std::regex_search(
        R.Out, std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] Connected, testing\.\.\.)")))
        << R.Out;
}

// A reply that differs is on the page, beside its probe, with the byte where
// it first does: the far end changes one bit of one byte.
TEST(CliPage, AMismatchedReplyIsShownWhereItFirstDiffers)
{
    const testsupport::TVirtualDevice Device({"corrupt"});
    const QTemporaryDir Dir;
    const QString Html = Dir.path() + "/p.html";
    const TCliResult R = Cli({"echo", "--count", "8", "--html", Html});
    EXPECT_EQ(R.Exit, 1) << R.Err;
    QFile Page(Html);
    ASSERT_TRUE(Page.open(QIODevice::ReadOnly));
    const std::string Text = Page.readAll().toStdString();
    EXPECT_NE(Text.find("<h2>Mismatched replies</h2>"), std::string::npos) << Text;
    std::smatch M;
    ASSERT_TRUE(
        std::regex_search(Text, M, std::regex(R"(at byte \d+: sent 0x([0-9A-F]{2}), got 0x([0-9A-F]{2}))")))
        << Text;
    EXPECT_EQ(std::stoi(M[1].str(), nullptr, 16) ^ std::stoi(M[2].str(), nullptr, 16), 1);
}

// echo --pair, twice: two runs at once, each against its own far end, each
// with its own verdict, summary and JUnit suite; the worse decides the status.
TEST(CliPairs, SeveralPairsRunAtOnceEachWithItsOwnVerdict)
{
    const QTemporaryDir Other;
    testsupport::TVirtualDevice Silent({"--dir", Other.path(), "silent"});
    testsupport::TVirtualDevice Echo({"echo"}); // PORTBENCH_PORTS now leads here
    const QTemporaryDir Dir;
    const QString Json = Dir.path() + "/s.json";
    const QString JUnit = Dir.path() + "/j.xml";
    const QString Far = Other.path() + "/com9:" + Other.path() + "/com7";
    const QString Html = Dir.path() + "/p.html";
    const TCliResult R = Cli({"echo", "--pair", "9:7", "--pair", Far, "--count", "3", "--timeout", "300",
                              "--summary-json", Json, "--junit", JUnit, "--html", Html});
    EXPECT_EQ(R.Exit, 1) << R.Err;
    const QJsonObject S = [&] {
        QFile F(Json);
        EXPECT_TRUE(F.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(F.readAll()).object();
    }();
    const QJsonArray Pairs = S["pairs"].toArray();
    ASSERT_EQ(Pairs.size(), 2);
    EXPECT_EQ(Pairs[0].toObject()["clean"].toInt(), 3);
    EXPECT_EQ(Pairs[0].toObject()["exit_status"].toInt(), 0);
    EXPECT_EQ(Pairs[1].toObject()["timeouts"].toInt(), 3);
    EXPECT_EQ(Pairs[1].toObject()["exit_status"].toInt(), 1);
    EXPECT_EQ(S["exit_status"].toInt(), 1);
    // Each log line says whose it is.
    for (const std::string& Prefix :
         {std::string("9>7 "), QString(Far).replace(':', '>').toStdString() + " "})
        EXPECT_NE(R.Out.find(Prefix), std::string::npos) << R.Out;
    QFile X(JUnit);
    ASSERT_TRUE(X.open(QIODevice::ReadOnly));
    const QByteArray Xml = X.readAll();
    EXPECT_EQ(Xml.count("<testsuite "), 2);
    EXPECT_TRUE(Xml.contains("<testsuites name=\"portbench\" tests=\"6\" failures=\"3\" errors=\"0\""));
    // The verdict names what failed; the page heads with it, and the failing pair comes first.
    EXPECT_EQ(S["why"].toString(), "3 timeouts");
    EXPECT_EQ(Pairs[1].toObject()["why"].toString(), "3 timeouts");
    QFile Page(Html);
    ASSERT_TRUE(Page.open(QIODevice::ReadOnly));
    const QByteArray Text = Page.readAll();
    EXPECT_TRUE(Text.contains("<p class=\"verdict bad\"><span data-json=\"why\">3 timeouts</span>"))
        << Text.toStdString();
    const QString FarPair = "Pair " + Other.path() + "/com9";
    EXPECT_LT(Text.indexOf(FarPair.toUtf8()), Text.indexOf("<h2>Pair COM9")) << Text.toStdString();
    EXPECT_GE(Text.indexOf(FarPair.toUtf8()), 0);
}
