// Where COM numbers lead on this system.

#include "portnames/PortNames.h"
#include "base/Exceptions.h"
#include "portnames/PortChoice.h"
#include "support/Env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using testsupport::TEnv;

// The log names a port by the number as parsed; it opens the low 8 bits;
// the reports name what was opened.
TEST(PortNamesTest, APortNumberOpensItsLow8BitsAndIsNamedAsParsed)
{
    QTemporaryDir Config;
    const TEnv Ports("PORTBENCH_PORTS", std::nullopt);
    const TEnv Xdg("XDG_CONFIG_HOME", Config.path().toStdString());
    struct TRow {
        std::int32_t Parsed;
        const char* Name;
        int Number;
        const char* Path;
        const char* Label;
    };
    for (const TRow& R : {TRow{9, "COM9", 9, "/dev/ttyS8", "COM9 (/dev/ttyS8)"},
                          TRow{265, "COM265", 9, "/dev/ttyS8", "COM9 (/dev/ttyS8)"},
                          TRow{-1, "COM-1", 255, "/dev/ttyS254", "COM255 (/dev/ttyS254)"},
                          TRow{256, "COM256", 0, "", "COM0 (leads nowhere)"}}) {
        const portnames::TPortChoice C = portnames::ComChoice(R.Parsed);
        EXPECT_EQ(C.Name, R.Name) << R.Parsed;
        EXPECT_EQ(C.Number, R.Number) << R.Parsed;
        EXPECT_EQ(C.Path, R.Path) << R.Parsed;
        EXPECT_EQ(C.Label, R.Label) << R.Parsed;
    }
}

// The companion's port texts: any text with a '/' is a device path, opened as
// it is; anything else is integer text as the window's fields take it.
TEST(PortNamesTest, APortTextWithASlashIsADevicePath)
{
    for (const char* Path : {"/dev/ttyUSB0", "rig/pbIn", "./com9"}) {
        const portnames::TPortChoice C = portnames::PortChoiceOf(Path);
        EXPECT_EQ(C.Path, Path);
        EXPECT_EQ(C.Name, Path);
        EXPECT_EQ(C.Label, Path);
        EXPECT_EQ(C.Number, -1);
    }
    EXPECT_EQ(portnames::PortChoiceOf(" $A").Name, "COM10");
    EXPECT_THROW((void)portnames::PortChoiceOf("COM9"), base::EConvertError);
}

TEST(PortNamesTest, DefaultsToTtySOneBelowTheNumber)
{
    QTemporaryDir Config;
    const TEnv Ports("PORTBENCH_PORTS", std::nullopt);
    const TEnv Xdg("XDG_CONFIG_HOME", Config.path().toStdString());
    EXPECT_EQ(portnames::ComRoute(1).Path, "/dev/ttyS0");
    EXPECT_EQ(portnames::ComRoute(12).Path, "/dev/ttyS11");
    EXPECT_EQ(portnames::ComRoute(0).Path, "");
}

TEST(PortNamesTest, UserLinksThenTheOverrideFolderComeFirst)
{
    QTemporaryDir Config;
    const std::string Folder = Config.path().toStdString() + "/portbench/ports";
    std::filesystem::create_directories(Folder);
    std::filesystem::create_symlink("/dev/ttyUSB0", Folder + "/com3");
    const TEnv Xdg("XDG_CONFIG_HOME", Config.path().toStdString());
    {
        const TEnv Ports("PORTBENCH_PORTS", std::nullopt);
        EXPECT_EQ(portnames::ComRoute(3).Path, Folder + "/com3");
        EXPECT_EQ(portnames::ComRoute(4).Path, "/dev/ttyS3");
    }
    QTemporaryDir Override;
    const TEnv Ports("PORTBENCH_PORTS", Override.path().toStdString());
    EXPECT_EQ(portnames::ComRoute(3).Path, Override.path().toStdString() + "/com3");
    EXPECT_EQ(portnames::ComRoute(0).Path, Override.path().toStdString() + "/com0");
    // Set, it holds every number even when it is gone: never the user's link.
    const TEnv NotAFolder("PORTBENCH_PORTS", "/nonexistent/portbench");
    EXPECT_EQ(portnames::ComRoute(3).Path, "/nonexistent/portbench/com3");
    EXPECT_EQ(portnames::ComRoute(3).Reason, portnames::TRouteReason::Override);
}

TEST(PortNamesTest, ARelativeConfigHomeIsIgnoredAsTheXdgRulesSay)
{
    const QTemporaryDir Someone;
    const TEnv Home("HOME", Someone.path().toStdString());
    const TEnv Xdg("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(portnames::UserPortsFolder(), Someone.path().toStdString() + "/.config/portbench/ports");
}

} // namespace
