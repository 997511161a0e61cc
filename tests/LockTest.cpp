// UUCP lock files: other programs' locks keep us out, ours keeps them out,
// and the lock folder is treated as the hostile place it is.

#include "port/Com.h"
#include "serial/LocalDevice.h"
#include "serial/UucpLock.h"
#include "support/PtyPorts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Opens a pty-backed port with lock files already in place, then checks the result, what the open
// reports in Why, and the bytes left in the lock file. The LockTest fixture keeps its locks in a
// temporary folder that it hands to TLocalDevice::Open, while the SystemLock test goes through
// TCom and the system folder. For the race between two processes, THolder starts this same binary
// again on the disabled LockHolder test, which opens the port, answers over a pipe and holds on
// until its input closes.
extern char** environ;

namespace {

constexpr unsigned PortNo = 7;

std::string Slurp(const std::string& Path)
{
    std::ifstream In(Path);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller goes on to open the port.
void WriteFile(const std::string& Path, const std::string& Text) { std::ofstream(Path) << Text; }

// The PID is right-aligned in ten columns: 4242 becomes six spaces, the digits and a newline. That
// makes 12 bytes with the terminator, within the 16.
std::string PidText(pid_t Pid)
{
    std::array<char, 16> Text{};
    std::snprintf(Text.data(), Text.size(), "%10d\n", static_cast<int>(Pid));
    return Text.data();
}

// The child must be reaped before its PID is returned: until then it is a zombie, and its PID
// still counts as existing.
pid_t DeadPid()
{
    const pid_t Child = ::fork();
    if (Child == 0)
        ::_exit(0);
    ::waitpid(Child, nullptr, 0);
    return Child;
}

std::string RealPath(const std::string& Path)
{
    char* Real = ::realpath(Path.c_str(), nullptr);
    std::string Result = Real != nullptr ? Real : "";
    std::free(Real);
    return Result;
}

TEST(UucpLockName, NamesTheDeviceAsOtherSerialProgramsDo)
{
    // Below /dev the rest of the path is kept with its slash turned into an underscore; elsewhere
    // the last component alone names the lock.
    const std::pair<const char*, const char*> Rows[] = {
        {"/dev/ttyS0", "LCK..ttyS0"}, {"/dev/ttyUSB0", "LCK..ttyUSB0"}, {"/dev/ttyACM12", "LCK..ttyACM12"},
        {"/dev/pts/3", "LCK..pts_3"}, {"/tmp/ports/com9", "LCK..com9"},
    };
    for (const auto& [Device, Name] : Rows)
        EXPECT_EQ(serial::TUucpLock::LockName(Device), Name) << Device;
}

TEST(UucpLockName, ReadsThePidInTheFormsLockWritersUse)
{
    const QTemporaryDir Dir;
    const std::string Path = Dir.path().toStdString() + "/LCK..x";
    const std::pair<const char*, pid_t> Rows[] = {
        {"      4242\n", 4242}, {"4242\n", 4242}, {"4242\nminicom\nhost\n", 4242}, {"", 0}, {"junk\n", 0},
    };
    for (const auto& [Text, Pid] : Rows) {
        WriteFile(Path, Text);
        EXPECT_EQ(serial::TUucpLock::OwnerOf(Path), Pid) << '"' << Text << '"';
    }
    // The old binary form, a 4-byte PID: a live holder's lock is honoured.
    // Its low bytes may look like digits ("12" is 0x3231).
    for (const std::int32_t Binary : {static_cast<std::int32_t>(::getppid()), std::int32_t{0x3231}}) {
        // The length is given because a small PID has zero bytes, at which a C string would end.
        WriteFile(Path, std::string(reinterpret_cast<const char*>(&Binary), sizeof Binary));
        EXPECT_EQ(serial::TUucpLock::OwnerOf(Path), Binary);
    }
}

class LockTest : public ::testing::Test {
protected:
    testsupport::TPortFolder Ports;
    testsupport::TPtyPort& Far = Ports.Add(PortNo);
    QTemporaryDir LockDir;
    std::vector<std::string> Folders{LockDir.path().toStdString()};
    // Members are initialised in the order declared, and this one needs Ports, Far and Folders
    // before it. The name comes from the resolved path, so a port reached through a link is locked
    // under its real device.
    std::string Lock = Folders[0] + "/" + serial::TUucpLock::LockName(RealPath(Ports.PathOf(PortNo)));

    // Why the last Open failed.
    mutable serial::TOpenResult Why;

    [[nodiscard]] std::unique_ptr<serial::TSerialDevice> Open() const
    {
        return serial::TLocalDevice::Open(Ports.PathOf(PortNo), Why, serial::SystemDriver(), Folders);
    }
};

// A live holder's lock, in the text form or the old 4-byte binary form:
// the port is busy, the open says whose lock it is, and the lock stays.
TEST_F(LockTest, ALiveHoldersLockMakesThePortBusyAndNamesTheHolder)
{
    // The parent serves as a live process that is not this one.
    const std::int32_t Parent = ::getppid();
    const std::pair<const char*, std::string> Forms[] = {
        {"text", PidText(Parent)},
        {"binary", std::string(reinterpret_cast<const char*>(&Parent), sizeof Parent)},
    };
    std::string ParentName;
    std::getline(std::ifstream("/proc/" + std::to_string(Parent) + "/comm"), ParentName);
    for (const auto& [Form, Text] : Forms) {
        WriteFile(Lock, Text);
        EXPECT_EQ(Open(), nullptr) << Form;
        EXPECT_EQ(Why.Error, serial::TOpenError::Locked) << Form;
        EXPECT_EQ(Why.LockPid, Parent) << Form;
        EXPECT_EQ(Why.LockName, ParentName) << Form;
        EXPECT_EQ(Slurp(Lock), Text) << Form << ": someone else's lock must stay";
    }
}

// A lock naming a process that has ended, or none at all, is taken over, and
// the open says which file it replaced and what that held.
TEST_F(LockTest, StaleLockIsTakenOverTellingWhatItHeldAndOursGoesAtClose)
{
    const pid_t Dead = DeadPid();
    // Each row gives the lock's text and the PID the open must report. "-5" and "0" are numbers
    // but name no single process, so they count as 0, like garbage.
    const std::pair<std::string, pid_t> Rows[] = {
        {PidText(Dead), Dead}, {"garbage\n", 0}, {"", 0}, {"-5\n", 0}, {"      0\n", 0},
    };
    for (const auto& [Text, Pid] : Rows) {
        WriteFile(Lock, Text);
        auto Device = Open();
        ASSERT_TRUE(Device) << '"' << Text << '"';
        EXPECT_EQ(Why.TakenOver, (std::vector<serial::TStaleLock>{{Lock, Pid, Text}})) << '"' << Text << '"';
        EXPECT_EQ(Slurp(Lock), PidText(::getpid()));
        Device.reset();
        EXPECT_FALSE(std::filesystem::exists(Lock));
    }
    // No lock in the way: nothing taken over.
    ASSERT_TRUE(Open());
    // The last row left an entry in Why, so this also shows that each open starts its report
    // afresh.
    EXPECT_TRUE(Why.TakenOver.empty());
}

TEST_F(LockTest, PlantedLinksAreNeverFollowedOrWrittenThrough)
{
    const std::string Precious = Folders[0] + "/precious";
    WriteFile(Precious, "keep me\n");
    ASSERT_EQ(::symlink(Precious.c_str(), Lock.c_str()), 0);
    // The second link sits at the name made of LTMP. and our PID, which must neither be written
    // through nor remain afterwards.
    const std::string Private = Folders[0] + "/LTMP." + std::to_string(::getpid());
    ASSERT_EQ(::symlink(Precious.c_str(), Private.c_str()), 0);
    auto Device = Open();
    ASSERT_TRUE(Device);
    EXPECT_EQ(Slurp(Precious), "keep me\n");
    struct stat St {};
    // lstat looks at the name itself; stat would follow a surviving link to the precious file,
    // which is regular too, and the check would pass.
    ASSERT_EQ(::lstat(Lock.c_str(), &St), 0);
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_EQ(Slurp(Lock), PidText(::getpid()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Private)));
}

TEST_F(LockTest, OurOwnLockIsNotTakenFromUsByASecondOpenInThisProcess)
{
    auto First = Open();
    ASSERT_TRUE(First);
    EXPECT_FALSE(Open());
    // The refusal is HeldExclusively, not Locked, and the failed open must leave the first one's
    // lock in place.
    EXPECT_EQ(Why.Error, serial::TOpenError::HeldExclusively);
    EXPECT_EQ(Slurp(Lock), PidText(::getpid()));
}

TEST(SystemLock, PortObjectHoldsALockInTheSystemFolderWhileOpen)
{
    testsupport::TPortFolder Ports;
    Ports.Add(PortNo);
    const std::string Lock = serial::TUucpLock::SystemFolders()[0] + "/"
                           + serial::TUucpLock::LockName(RealPath(Ports.PathOf(PortNo)));
    TCom Com;
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Slurp(Lock), PidText(::getpid()));
    Com.Close();
    EXPECT_FALSE(std::filesystem::exists(Lock));
}

// A fresh process of this binary that opens the port, says "held" or "busy",
// and keeps the port until its standard input closes.
struct THolder {
    pid_t Pid = -1;
    // The write end of the child's standard input; closing it tells the child to finish.
    int ToChild = -1;
    FILE* FromChild = nullptr;

    THolder(const std::string& Port, const std::string& Folder)
    {
        int In[2];
        int Out[2];
        EXPECT_EQ(::pipe(In), 0);
        EXPECT_EQ(::pipe(Out), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
        posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
        // The child must not keep the write end of its own input, or its read would never see the
        // end.
        posix_spawn_file_actions_addclose(&Actions, In[1]);
        posix_spawn_file_actions_addclose(&Actions, Out[0]);
        ::setenv("PORTBENCH_HOLD_PORT", Port.c_str(), 1);
        ::setenv("PORTBENCH_HOLD_LOCKS", Folder.c_str(), 1);
        std::string Exe = RealPath("/proc/self/exe");
        // Must match the suite and test name of the LockHolder test below, or the child runs
        // nothing and Answer returns "gone".
        std::string Filter = "--gtest_filter=LockHolder.DISABLED_HoldsThePortUntilTold";
        std::string AlsoDisabled = "--gtest_also_run_disabled_tests";
        char* Argv[] = {Exe.data(), Filter.data(), AlsoDisabled.data(), nullptr};
        EXPECT_EQ(posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Argv, environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        ::close(In[0]);
        ::close(Out[1]);
        ToChild = In[1];
        FromChild = ::fdopen(Out[0], "r");
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    // ToChild is closed before the wait, since the child exits on the end of its input; the other
    // way round, both would wait forever.
    ~THolder()
    {
        ::close(ToChild);
        std::fclose(FromChild);
        ::waitpid(Pid, nullptr, 0);
    }

    // The child's output also carries the test framework's own lines, which are skipped. "gone"
    // means the stream ended without an answer.
    std::string Answer() const
    {
        std::array<char, 256> Line{};
        while (std::fgets(Line.data(), Line.size(), FromChild) != nullptr) {
            const std::string L = Line.data();
            if (L == "held\n" || L == "busy\n")
                return L.substr(0, 4);
        }
        return "gone";
    }
};

TEST(LockHolder, DISABLED_HoldsThePortUntilTold)
{
    const char* Port = std::getenv("PORTBENCH_HOLD_PORT");
    const char* Folder = std::getenv("PORTBENCH_HOLD_LOCKS");
    ASSERT_NE(Port, nullptr);
    ASSERT_NE(Folder, nullptr);
    serial::TOpenResult Why;
    auto Device = serial::TLocalDevice::Open(Port, Why, serial::SystemDriver(), {Folder});
    std::printf(Device ? "held\n" : "busy\n");
    // Output to a pipe is buffered; unflushed, the answer would stay here while this process waits
    // in read and the parent in Answer.
    std::fflush(stdout);
    char Byte = 0;
    while (::read(0, &Byte, 1) > 0) {
    }
}

TEST_F(LockTest, TwoProgramsTakingOverOneStaleLockEndWithExactlyOneHolder)
{
    for (int Round = 0; Round < 5; ++Round) {
        WriteFile(Lock, PidText(DeadPid()));
        const THolder A(Ports.PathOf(PortNo), Folders[0]);
        // B inherits A's open ToChild, so A's child sees the end of its input once B's has gone
        // too. Destruction in reverse order ends B first, as this needs.
        const THolder B(Ports.PathOf(PortNo), Folders[0]);
        const std::string FromA = A.Answer();
        const std::string FromB = B.Answer();
        // Both held and neither held fail alike. Both children are still running here, so the
        // winner's lock can be read next.
        ASSERT_TRUE((FromA == "held") != (FromB == "held")) << "A: " << FromA << ", B: " << FromB;
        EXPECT_EQ(Slurp(Lock), PidText(FromA == "held" ? A.Pid : B.Pid));
    }
}

} // namespace
