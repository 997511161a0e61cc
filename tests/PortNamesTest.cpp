// Where COM numbers lead on this system.

#include "portnames/PortNames.h"
#include "support/Env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using testsupport::TEnv;

TEST(PortNamesTest, WindowsNamesUseOnePrefixForEveryNumber)
{
    EXPECT_EQ(portnames::ComPortName(0), R"(\\.\COM0)");
    EXPECT_EQ(portnames::ComPortName(9), R"(\\.\COM9)");
    EXPECT_EQ(portnames::ComPortName(12), R"(\\.\COM12)");
}

TEST(PortNamesTest, DefaultsToTtySOneBelowTheNumber)
{
    QTemporaryDir Config;
    const TEnv Ports("PORTBENCH_PORTS", std::nullopt);
    const TEnv Xdg("XDG_CONFIG_HOME", Config.path().toStdString());
    EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM1)"), "/dev/ttyS0");
    EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM12)"), "/dev/ttyS11");
    EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM0)"), "");
    EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COMx)"), "");
    EXPECT_EQ(portnames::PortDevicePath("COM1"), "");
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
        EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM3)"), Folder + "/com3");
        EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM4)"), "/dev/ttyS3");
    }
    QTemporaryDir Override;
    const TEnv Ports("PORTBENCH_PORTS", Override.path().toStdString());
    EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM3)"), Override.path().toStdString() + "/com3");
    EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM0)"), Override.path().toStdString() + "/com0");
    const TEnv NotAFolder("PORTBENCH_PORTS", "/nonexistent/portbench");
    EXPECT_EQ(portnames::PortDevicePath(R"(\\.\COM3)"), Folder + "/com3");
}

TEST(PortNamesTest, ARelativeConfigHomeIsIgnoredAsTheXdgRulesSay)
{
    const TEnv Home("HOME", "/home/someone");
    const TEnv Xdg("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(portnames::UserPortsFolder(), "/home/someone/.config/portbench/ports");
}

} // namespace
