// The port inventory: the serial devices of a fake sysfs tree and of real
// ptys, what each COM number leads to, the adapter behind a port, locks, and
// the words the listing and the tooltip give them.

#include "portnames/PortInventory.h"
#include "portnames/InventoryText.h"
#include "portnames/PortNames.h"
#include "portnames/PortText.h"
#include "portnames/SameAdapter.h"
#include "serial/UucpLock.h"
#include "support/Env.h"
#include "support/PtyPorts.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
// Creates the parent folders first, because std::ofstream makes none and would fail silently. An
// existing file is truncated, which lets a test replace one attribute later. The text ends in a
// newline, as sysfs attributes do, so the inventory has to strip it before "0403" compares equal.
void Write(const fs::path& Path, const std::string& Text)
{
    fs::create_directories(Path.parent_path());
    std::ofstream(Path) << Text << "\n";
}

// The arguments run as in the standard call: what is pointed at, then where the link goes. The
// target need not exist, but a name already taken at the link's place makes the call throw.
void Link(const fs::path& Target, const fs::path& Link)
{
    fs::create_directories(Link.parent_path());
    fs::create_directory_symlink(Target, Link);
}

// A machine with an FTDI adapter (COM9 by its by-id name), a CDC-ACM board
// with no number, an on-board UART (COM1 by default), a ttyS placeholder
// without a UART, a virtual console, and a COM7 link to an unplugged adapter.
class FakeSysfs : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it in order of declaration.
    // Each test gets a fresh folder, deleted when the fixture goes.
    QTemporaryDir Dir;
    fs::path Root = Dir.path().toStdString();
    fs::path Sys = Root / "sys";
    fs::path Dev = Root / "dev";
    fs::path Ports = Root / "ports";
    std::string ById = "usb-FTDI_FT232R_USB_UART_A123XYZ-if00-port0";

    void SetUp() override
    {
        // The USB attributes sit on 1-1, while the tty's device link ends two levels lower, in
        // 1-1:1.0/ttyUSB0. The identity is therefore found only by climbing from the link's
        // target.
        const fs::path Usb = Sys / "devices/pci0000:00/usb1/1-1";
        Write(Usb / "idVendor", "0403");
        Write(Usb / "idProduct", "6001");
        Write(Usb / "manufacturer", "FTDI");
        Write(Usb / "product", "FT232R USB UART");
        Write(Usb / "serial", "A123XYZ");
        fs::create_directories(Usb / "1-1:1.0/ttyUSB0");
        fs::create_directories(Sys / "bus/usb-serial/drivers/ftdi_sio");
        // The driver's name is the last part of this link's target, here ftdi_sio.
        Link(Sys / "bus/usb-serial/drivers/ftdi_sio", Usb / "1-1:1.0/ttyUSB0/driver");
        Link(Usb / "1-1:1.0/ttyUSB0", Sys / "class/tty/ttyUSB0/device");
        const fs::path Acm = Sys / "devices/pci0000:00/usb1/1-2";
        Write(Acm / "idVendor", "2341");
        Write(Acm / "idProduct", "0043");
        // No manufacturer, serial or driver is written for the board, so its summary has to leave
        // those parts out: "(Arduino Uno, 2341:0043)".
        Write(Acm / "product", "Arduino Uno");
        fs::create_directories(Acm / "1-2:1.0");
        // This link ends at the interface folder itself, one level below the attributes, so the
        // climb cannot count on a fixed depth.
        Link(Acm / "1-2:1.0", Sys / "class/tty/ttyACM0/device");
        fs::create_directories(Sys / "devices/platform/serial8250/tty/ttyS0");
        Link(Sys / "devices/platform/serial8250/tty/ttyS0", Sys / "class/tty/ttyS0/device");
        Write(Sys / "class/tty/ttyS0/type", "4");
        // ttyS1 shares its device folder with ttyS0, so only the type file tells them apart: 4
        // counts as a port, 0 as a placeholder.
        Link(Sys / "devices/platform/serial8250/tty/ttyS0", Sys / "class/tty/ttyS1/device");
        Write(Sys / "class/tty/ttyS1/type", "0");
        // A console has a class entry but no device link, unlike the four ports above.
        fs::create_directories(Sys / "class/tty/tty1");
        for (const char* Name : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "tty1"})
            Write(Dev / Name, "");
        fs::create_directories(Dev / "serial/by-id");
        // The relative target is resolved from the link's own folder: two levels up from
        // dev/serial/by-id is dev, giving dev/ttyUSB0.
        fs::create_symlink("../../ttyUSB0", Dev / "serial/by-id" / ById);
        fs::create_directories(Ports);
        // COM9 reaches its device through two links, com9 to the by-id name and that to ttyUSB0,
        // so the first target differs from the final device.
        fs::create_symlink(Dev / "serial/by-id" / ById, Ports / "com9");
        // ttyUSB5 is never created, which leaves com7 dangling.
        fs::create_symlink(Dev / "ttyUSB5", Ports / "com7");
        fs::create_symlink(Dev / "ttyUSB0", Ports / "com300"); // not a COM number: ignored
    }

    // The links as the user's own, or as the PORTBENCH_PORTS folder.
    [[nodiscard]] portnames::TRouteFolders Folders(bool Override = false) const
    {
        // Just one of the two folders is filled in. The conditional yields the member itself, so
        // the assignment lands in the chosen field and the other keeps its default.
        portnames::TRouteFolders F;
        (Override ? F.Override : F.User) = Ports.string();
        F.Dev = Dev.string();
        return F;
    }
    [[nodiscard]] portnames::TPortInventory Inventory(bool Override = false) const
    {
        portnames::TInventoryRoots Roots;
        Roots.Sys = Sys.string();
        Roots.Routes = Folders(Override);
        // Locks are looked for in the fake root alone, so those of the real machine cannot make a
        // device look busy.
        Roots.LockFolders = {Root.string()};
        return portnames::TPortInventory(Roots);
    }
};

TEST_F(FakeSysfs, FindsTheSerialDevicesAndWhatEachComNumberLeadsTo)
{
    const auto Inv = Inventory();
    std::vector<std::string> Names;
    for (const auto& D : Inv.Devices())
        Names.push_back(D.Name);
    // Sorted because the order of Devices() is no part of what is tested; the COM ports below, in
    // contrast, are expected in ascending order.
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0"}))
        << "placeholders and consoles are no ports";

    const auto& Com = Inv.ComPorts();
    // COM1, COM7 and COM9. COM2 would lead to the placeholder ttyS1 and is left out, and com300 is
    // ignored.
    ASSERT_EQ(Com.size(), 3U);
    EXPECT_EQ(Com[0].Number, 1U);
    EXPECT_EQ(Com[0].Route.Path, (Dev / "ttyS0").string());
    // COM1 comes from the default and not from a link, so there is no target to report.
    EXPECT_TRUE(Com[0].Target.empty());
    EXPECT_EQ(Com[1].Number, 7U);
    EXPECT_TRUE(Com[1].Dangling);
    EXPECT_EQ(Com[2].Number, 9U);
    const portnames::TDeviceInfo& Ftdi = Com[2].Device;
    EXPECT_EQ(Ftdi.Name, "ttyUSB0");
    EXPECT_EQ(Ftdi.Driver, "ftdi_sio");
    EXPECT_EQ(Ftdi.VendorId + ":" + Ftdi.ProductId, "0403:6001");
    EXPECT_EQ(Ftdi.Manufacturer + " " + Ftdi.Product + " " + Ftdi.Serial, "FTDI FT232R USB UART A123XYZ");
    EXPECT_EQ(Ftdi.ById, (Dev / "serial/by-id" / ById).string());
    EXPECT_TRUE(Ftdi.Present);
    EXPECT_EQ(portnames::DeviceSummary(Ftdi),
              (Dev / "ttyUSB0").string() + " (FTDI FT232R USB UART, 0403:6001, serial A123XYZ)");

    // ttyUSB0 is taken by COM9 and ttyS0 by the default COM1, which leaves the board.
    const auto Free = Inv.Unnumbered();
    ASSERT_EQ(Free.size(), 1U);
    EXPECT_EQ(Free[0].Name, "ttyACM0");
    EXPECT_EQ(Free[0].Product, "Arduino Uno");
}

// The kernel's console (its active list) is named, and said to be refused by the tests.
TEST_F(FakeSysfs, TheKernelsConsoleIsNamed)
{
    // Written before the inventory is made. tty0 is in the list too but is no device of this tree,
    // so ttyS0 alone may be marked.
    Write(Sys / "class/tty/console/active", "tty0 ttyS0\n");
    const auto Inv = Inventory();
    for (const auto& D : Inv.Devices()) {
        SCOPED_TRACE(D.Name);
        EXPECT_EQ(D.Console, D.Name == "ttyS0");
        EXPECT_EQ(portnames::SystemUse(D), D.Name == "ttyS0" ? "the kernel's console" : "");
    }
    const auto Console = Inv.DeviceAt((Dev / "ttyS0").string());
    ASSERT_TRUE(Console);
    EXPECT_TRUE(portnames::DeviceSummary(*Console).ends_with(
        " [the kernel's console: tests refuse it without --force]"))
        << portnames::DeviceSummary(*Console);
}

// What --reconnect holds a port that came back to: the adapter the run began on.
TEST_F(FakeSysfs, TheAdapterBehindAPortIsKnownAgainAndAnotherIsNot)
{
    const std::string Com9 = (Ports / "com9").string();
    const auto Before = Inventory().DeviceAt(Com9);
    ASSERT_TRUE(Before);
    EXPECT_EQ(Before->Serial, "A123XYZ");
    // The second device comes from a new inventory, so the two are matched by what they hold.
    EXPECT_TRUE(portnames::SameAdapter(*Before, *Inventory().DeviceAt(Com9))) << "back as it went";
    EXPECT_FALSE(Inventory().DeviceAt((Ports / "com7").string())) << "a link to an unplugged adapter";

    // Another adapter of the same make in its place: only the serial number tells.
    Write(Sys / "devices/pci0000:00/usb1/1-1/serial", "B777");
    // Vendor and product are still 0403:6001; the serial went from A123XYZ to B777.
    const auto Twin = Inventory().DeviceAt(Com9);
    ASSERT_TRUE(Twin);
    EXPECT_FALSE(portnames::SameAdapter(*Before, *Twin));
    // The link led elsewhere: the board.
    fs::remove(Ports / "com9");
    // The old link had to go first, as create_symlink throws when the name exists.
    fs::create_symlink(Dev / "ttyACM0", Ports / "com9");
    const auto Board = Inventory().DeviceAt(Com9);
    ASSERT_TRUE(Board);
    EXPECT_EQ(Board->Product, "Arduino Uno");
    EXPECT_FALSE(portnames::SameAdapter(*Before, *Board));
    // A device with no USB identity holds nothing to compare.
    EXPECT_TRUE(portnames::SameAdapter(*Inventory().DeviceAt((Dev / "ttyS0").string()), *Board));
}

TEST_F(FakeSysfs, ALockOfALiveProcessShowsTheDeviceBusyByThatProcess)
{
    // The parent serves as a live process other than the test itself. The blanks imitate the
    // padded number of a UUCP lock file, so the reader must skip them.
    Write(Root / "LCK..ttyUSB0", "      " + std::to_string(::getppid()));
    const auto Inv = Inventory();
    EXPECT_EQ(Inv.ComPorts()[2].Device.LockedBy, ::getppid());
    // The parent may be a shell, CTest or something else, so the expected name is read from the
    // kernel.
    std::ifstream Comm("/proc/" + std::to_string(::getppid()) + "/comm");
    std::string Name;
    std::getline(Comm, Name);
    EXPECT_EQ(portnames::DeviceSummary(Inv.ComPorts()[2].Device),
              (Dev / "ttyUSB0").string()
                  + " (FTDI FT232R USB UART, 0403:6001, serial A123XYZ): busy, locked by " + Name + " ("
                  + std::to_string(::getppid()) + ")");
}

TEST_F(FakeSysfs, DescribeSaysWhereANumberLeadsAndHowToGiveOneThatLeadsNowhere)
{
    const auto Inv = Inventory();
    const std::string Ftdi
        = (Dev / "ttyUSB0").string() + " (FTDI FT232R USB UART, 0403:6001, serial A123XYZ)";
    // The first line shows a single hop, from com9 to the by-id link; the device at the end of the
    // chain has the second line.
    EXPECT_EQ(portnames::DescribeCom(Inv, 9), "COM9: " + (Ports / "com9").string() + " -> "
                                                  + (Dev / "serial/by-id" / ById).string() + "\n" + Ftdi);
    EXPECT_EQ(portnames::DescribeCom(Inv, 7), "COM7: " + (Ports / "com7").string() + " -> "
                                                  + (Dev / "ttyUSB5").string() + "\nThe link leads nowhere.");
    const std::string Acm = (Dev / "ttyACM0").string();
    // With no com12 link the default applies, ttyS and the number less one: ttyS11, which does not
    // exist. Only the board lacks a number, so it is the one listed and the one put into the
    // suggested command.
    EXPECT_EQ(portnames::DescribeCom(Inv, 12), "COM12: " + (Dev / "ttyS11").string()
                                                   + ", absent\nSerial devices without a COM number:\n  "
                                                   + Acm
                                                   + " (Arduino Uno, 2341:0043)\nGive one this number: "
                                                     "portbench-cli link 12 "
                                                   + Acm);
}

// One rule for where a COM number leads, asked by every consumer: the route
// itself, Connect's device path, the listing and the tooltip.
struct TRouteRow {
    // Also becomes the test's name, so it must be unique and made of letters and digits.
    const char* Name;
    bool Override;
    unsigned Number;
    portnames::TRouteReason Reason;
    const char* Path; // under the fake root; "" for none
    // Whether the inventory has an entry for the number. A route can have a path and still not be
    // listed, as COM2 does with its placeholder.
    bool Listed;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from FakeSysfs.
class RouteRows : public FakeSysfs, public ::testing::WithParamInterface<TRouteRow> {};

TEST_P(RouteRows, EveryConsumerTakesTheSameRoute)
{
    const TRouteRow& Row = GetParam();
    // An empty path is kept empty, since joining it to the root would give the root folder with a
    // slash.
    const std::string Expected = *Row.Path == '\0' ? std::string() : (Root / Row.Path).string();
    const portnames::TComRoute Route = portnames::ComRoute(Row.Number, Folders(Row.Override));
    EXPECT_EQ(Route.Reason, Row.Reason);
    EXPECT_EQ(Route.Path, Expected);

    // Connect: the same folders from the environment (the ttyS default is under the real /dev).
    {
        const std::string Home = (Root / "home").string();
        const std::string Config = Home + "/portbench/ports";
        fs::create_directories(Home + "/portbench");
        // The user's folder is itself a link to the fake ports, so the same com9 is now reached
        // under another path.
        fs::create_directory_symlink(Ports, Config);
        const testsupport::TEnv Xdg("XDG_CONFIG_HOME", Home);
        // Rows without an override pass std::nullopt, so their route has to come from the folder
        // under XDG_CONFIG_HOME or from the default.
        const testsupport::TEnv Override("PORTBENCH_PORTS",
                                         Row.Override ? std::optional(Ports.string()) : std::nullopt);
        // Override and Nowhere rows keep the expected path. A default moves to the real /dev, COM2
        // giving /dev/ttyS1, and a user link is named through the configuration folder, as in
        // home/portbench/ports/com9.
        std::string Want = Expected;
        if (Row.Reason == portnames::TRouteReason::Default)
            Want = "/dev/ttyS" + std::to_string(Row.Number - 1);
        else if (Row.Reason == portnames::TRouteReason::UserLink)
            Want = Config + "/" + portnames::ComLinkName(Row.Number);
        EXPECT_EQ(portnames::ComRoute(Row.Number).Path, Want);
    }

    // The listing and the tooltip.
    const auto Inv = Inventory(Row.Override);
    const portnames::TComEntry* Entry = Inv.Find(Row.Number);
    EXPECT_EQ(Entry != nullptr, Row.Listed);
    if (Entry != nullptr) {
        EXPECT_EQ(Entry->Route.Path, Expected);
    }
    const std::string Tip = portnames::DescribeCom(Inv, Row.Number);
    const std::string Head = "COM" + std::to_string(Row.Number) + ": ";
    // Compares only the start of the tooltip, as more text may follow. The 9 is the length of "no
    // device", so number 0 without an override must begin "COM0: no device".
    EXPECT_EQ(Tip.substr(0, Head.size() + (Expected.empty() ? 9 : Expected.size())),
              Head + (Expected.empty() ? std::string("no device") : Expected))
        << Tip;
    EXPECT_EQ(Tip.find("PORTBENCH_PORTS") != std::string::npos, Row.Override) << Tip;
}

using portnames::TRouteReason;
// The override rows show that the folder is final: COM1 and even COM0 get a path inside it though
// no such link exists, and the ttyS default is not tried.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteRows,
    ::testing::Values(TRouteRow{"UserLink", false, 9, TRouteReason::UserLink, "ports/com9", true},
                      TRouteRow{"UserLinkDangling", false, 7, TRouteReason::UserLink, "ports/com7", true},
                      TRouteRow{"DefaultWithUart", false, 1, TRouteReason::Default, "dev/ttyS0", true},
                      TRouteRow{"DefaultPlaceholder", false, 2, TRouteReason::Default, "dev/ttyS1", false},
                      TRouteRow{"ZeroLeadsNowhere", false, 0, TRouteReason::Nowhere, "", false},
                      TRouteRow{"OverrideLink", true, 9, TRouteReason::Override, "ports/com9", true},
                      TRouteRow{"OverrideHidesTheDefault", true, 1, TRouteReason::Override, "ports/com1",
                                false},
                      TRouteRow{"OverrideZero", true, 0, TRouteReason::Override, "ports/com0", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What a --reconnect wait asks of a port's name each look: nothing while it
// leads nowhere, the port once a device is there, and which other adapter
// came back where the one the run began on is not the one there now.
TEST(RealPtys, APortIsBackOnlyAsTheAdapterItWas)
{
    testsupport::TPortFolder Folder;
    const testsupport::TPtyPort& Pty = Folder.Add(3);
    // PortBack is given no folders, so the fake ports reach it through the environment.
    const testsupport::TEnv Override("PORTBENCH_PORTS", Folder.Path());
    portnames::TDeviceInfo Ftdi;
    Ftdi.Name = "ttyUSB0";
    Ftdi.VendorId = "0403";
    Ftdi.ProductId = "6001";
    Ftdi.Serial = "A123XYZ";

    const portnames::TPortBack Away = portnames::PortBack("4", std::nullopt, "COM4");
    EXPECT_FALSE(Away.Port) << "no link: nothing there yet";
    EXPECT_TRUE(Away.Other.empty());
    const portnames::TPortBack Any = portnames::PortBack("3", std::nullopt, "COM3");
    ASSERT_TRUE(Any.Port) << "a device there, and any will do";
    EXPECT_EQ(Any.Port->Path, Folder.PathOf(3));
    // The awaited adapter has a USB identity and the pty has none, so the port is withheld. A
    // missing identity is excused only on the device the run began on, as with ttyS0 above.
    const portnames::TPortBack Other = portnames::PortBack("3", Ftdi, "COM3");
    EXPECT_FALSE(Other.Port);
    EXPECT_EQ(Other.Other.rfind("COM3 came back as another adapter: ", 0), 0U) << Other.Other;
    // The message has to name both sides: the adapter waited for and the device found instead.
    EXPECT_NE(Other.Other.find("serial A123XYZ"), std::string::npos) << Other.Other;
    EXPECT_NE(Other.Other.find(Pty.SlavePath()), std::string::npos) << Other.Other;
}

// A login prompt on a port (a getty holding it open) is named, as the console is.
TEST(RealPtys, ALoginPromptOnAPortIsNamed)
{
    testsupport::TPortFolder Folder;
    testsupport::TPtyPort& Pty = Folder.Add(3);
    // A program named as the login prompts are, holding the port as its standard input.
    const QTemporaryDir Bin;
    // A process takes its name from the file it was started from, so a copy of sleep called agetty
    // passes for a login prompt.
    const std::string Getty = Bin.path().toStdString() + "/agetty";
    fs::copy_file("/bin/sleep", Getty);
    QProcess Prompt;
    Prompt.setStandardInputFile(QString::fromStdString(Pty.SlavePath()));
    // Thirty seconds outlast the search below, so the port stays held throughout.
    Prompt.start(QString::fromStdString(Getty), {"30"});
    ASSERT_TRUE(Prompt.waitForStarted());
    portnames::TInventoryRoots Roots;
    Roots.Routes.Override = Folder.Path();
    std::optional<portnames::TDeviceInfo> D;
    // The holder may not show at the first look, so a new inventory is made up to 50 times, 20 ms
    // apart, about a second of waiting in all.
    for (int I = 0; I < 50 && !(D && !D->Login.empty()); ++I) {
        D = portnames::TPortInventory(Roots).DeviceAt(Folder.PathOf(3));
        if (!D || D->Login.empty())
            ::usleep(20000);
    }
    ASSERT_TRUE(D);
    EXPECT_EQ(D->Login, "agetty (" + std::to_string(Prompt.processId()) + ")");
    EXPECT_EQ(portnames::SystemUse(*D), "a login prompt's, " + D->Login);
    EXPECT_FALSE(D->Console);
    Prompt.kill();
    Prompt.waitForFinished();
}

TEST(RealPtys, PresentDanglingAndBusyPortsAreToldApart)
{
    testsupport::TPortFolder Folder;
    testsupport::TPtyPort& Pty = Folder.Add(3);
    Folder.Add(4);
    const QTemporaryDir Locks;
    // The lock is named after the device's resolved path. realpath allocates the result, hence the
    // free once the name has been used.
    char* Real = ::realpath(Pty.SlavePath().c_str(), nullptr);
    std::ofstream(Locks.path().toStdString() + "/" + serial::TUucpLock::LockName(Real))
        << ::getppid() << "\n";
    std::free(Real);
    ::unlink(Folder.PathOf(4).c_str());
    // Port 4 existed as a pty; its link now points to a pty number that is not there, which makes
    // it dangle.
    ASSERT_EQ(::symlink("/dev/pts/999999", Folder.PathOf(4).c_str()), 0);
    portnames::TInventoryRoots Roots;
    Roots.Routes.Override = Folder.Path();
    Roots.LockFolders = {Locks.path().toStdString()};
    const portnames::TPortInventory Inv(Roots);
    ASSERT_GE(Inv.ComPorts().size(), 2U);
    // Returns a copy of the entry. N must be among the listed ports, because the result of the
    // search is dereferenced at once.
    const auto Find = [&](unsigned N) {
        return *std::find_if(Inv.ComPorts().begin(), Inv.ComPorts().end(),
                             [N](const portnames::TComEntry& C) { return C.Number == N; });
    };
    const portnames::TComEntry Three = Find(3);
    EXPECT_FALSE(Three.Dangling);
    EXPECT_TRUE(Three.Device.Present);
    EXPECT_EQ(Three.Device.Driver, "pseudo-terminal");
    EXPECT_EQ(Three.Device.LockedBy, ::getppid());
    EXPECT_TRUE(Find(4).Dangling);
    EXPECT_TRUE(Inv.IsSerialDevice(Pty.SlavePath()));
    // /dev/null is a character device but no terminal, and /etc/passwd is a regular file, so
    // neither being a device node nor merely existing is enough.
    EXPECT_FALSE(Inv.IsSerialDevice("/dev/null"));
    EXPECT_FALSE(Inv.IsSerialDevice("/etc/passwd"));
}

} // namespace
