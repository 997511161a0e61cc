// What root would bypass, checked as an ordinary user (tests/unprivileged.sh
// drops to one when run as root): TIOCEXCL against an opener that does not
// lock, a port this user may not open, a lock folder this user may not write.

#include "port/Com.h"
#include "serial/LocalDevice.h"
#include "serial/UucpLock.h"
#include "support/PtyPorts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets its own pseudo-terminal standing in for port 7 and opens it through TCom, or
// through serial::TLocalDevice where it has to choose the lock folder. Refusals are provoked with
// chmod, a planted lock file or a second open, then read back from errno, the port's state or the
// result that Open fills in.
constexpr unsigned PortNo = 7;

class Unprivileged : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so root gets this message
        // rather than misleading results.
        ASSERT_NE(::geteuid(), 0U) << "run through tests/unprivileged.sh: root bypasses these";
    }

    testsupport::TPortFolder Ports;
    // Refers to the port made by Ports, so it must stay declared after it.
    testsupport::TPtyPort& Far = Ports.Add(PortNo);
};

TEST_F(Unprivileged, OpenPortKeepsOutAnOpenerThatDoesNotLock)
{
    TCom Com;
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    // Cleared so that an EBUSY left by an earlier call can't pass for this one's.
    errno = 0;
    const int Fd = ::open(Far.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(Fd, 0);
    EXPECT_EQ(errno, EBUSY);
    if (Fd >= 0)
        ::close(Fd);
    Com.Close();
    const int After = ::open(Far.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(After, 0) << "the port must be free again after Close";
    ::close(After);
}

TEST_F(Unprivileged, PortThisUserMayNotOpenFailsAndStaysClosed)
{
    ASSERT_EQ(::chmod(Far.SlavePath().c_str(), 0), 0);
    TCom Com;
    EXPECT_FALSE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(Com.State(), TComState::Closed);
}

TEST_F(Unprivileged, UnwritableLockFolderOpensWithoutALockButStillSeesOthersLocks)
{
    const QTemporaryDir Dir;
    const std::string Folder = Dir.path().toStdString();
    // The lock is named after the resolved path, not the link; realpath allocates the string,
    // hence the free.
    char* Real = ::realpath(Ports.PathOf(PortNo).c_str(), nullptr);
    const std::string Lock = Folder + "/" + serial::TUucpLock::LockName(Real);
    std::free(Real);

    ASSERT_EQ(::chmod(Folder.c_str(), 0555), 0);
    {
        serial::TOpenResult Why;
        auto Device = serial::TLocalDevice::Open(Ports.PathOf(PortNo), Why, serial::SystemDriver(), {Folder});
        EXPECT_TRUE(Device);
        EXPECT_FALSE(std::filesystem::exists(Lock));
    }
    ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);
    std::array<char, 16> Text{};
    // The parent is alive and isn't this process, so the lock counts as another's. Ten digits, a
    // newline and the terminator take 12 of the 16 bytes.
    std::snprintf(Text.data(), Text.size(), "%10d\n", static_cast<int>(::getppid()));
    std::ofstream(Lock) << Text.data();
    ASSERT_EQ(::chmod(Folder.c_str(), 0555), 0);
    serial::TOpenResult Why;
    EXPECT_FALSE(serial::TLocalDevice::Open(Ports.PathOf(PortNo), Why, serial::SystemDriver(), {Folder}));
    EXPECT_EQ(Why.Error, serial::TOpenError::Locked);
    EXPECT_EQ(Why.LockPid, ::getppid());
    // Without write permission on the folder, QTemporaryDir could not delete the lock file inside
    // it.
    ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);
}

TEST_F(Unprivileged, PortObjectLocksInTheSystemFolderAsAnOrdinaryUser)
{
    char* Real = ::realpath(Ports.PathOf(PortNo).c_str(), nullptr);
    const std::string Lock = serial::TUucpLock::SystemFolders()[0] + "/" + serial::TUucpLock::LockName(Real);
    std::free(Real);
    TCom Com;
    ASSERT_TRUE(Com.Open(testsupport::ComPath(PortNo)));
    EXPECT_EQ(serial::TUucpLock::OwnerOf(Lock), ::getpid());
    Com.Close();
    EXPECT_FALSE(std::filesystem::exists(Lock));
}

} // namespace
