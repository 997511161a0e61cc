/*
 * Turns a Windows port name into a path by parsing its digits and then trying the override folder,
 * the user's link and the ttyS default in that order. The environment is read again on each call,
 * so a changed variable takes effect at the next lookup.
 */
#include "PortNames.h"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr std::string_view Prefix = R"(\\.\COM)";

bool IsFolder(const std::string& Path)
{
    struct stat St {};
    return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool LinkExists(const std::string& Path)
{
    // lstat looks at the link itself, so a dangling link still claims its number and the lookup
    // does not slip through to a ttyS device.
    struct stat St {};
    return lstat(Path.c_str(), &St) == 0;
}

std::string EnvText(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value != nullptr ? std::string(Value) : std::string();
}

} // namespace

std::string UserPortsFolder()
{
    std::string Config = EnvText("XDG_CONFIG_HOME");
    if (Config.empty()) {
        const std::string Home = EnvText("HOME");
        if (Home.empty())
            return {};
        Config = Home + "/.config";
    }
    return Config + "/portbench/ports";
}

std::string PortsFolder()
{
    const std::string Override = EnvText("PORTBENCH_PORTS");
    if (!Override.empty() && IsFolder(Override))
        return Override;
    return UserPortsFolder();
}

std::string ComLinkName(unsigned Number) { return "com" + std::to_string(Number); }

std::string ComPortName(unsigned Port) { return std::string(Prefix) + std::to_string(Port); }

std::string PortDevicePath(const std::string& WindowsName)
{
    const std::string_view Name(WindowsName);
    if (Name.substr(0, Prefix.size()) != Prefix)
        return {};
    const std::string_view Digits = Name.substr(Prefix.size());
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so neither the sum below
    // nor the cast can overflow.
    if (Digits.empty() || Digits.size() > 9)
        return {};
    unsigned long Number = 0;
    for (const char C : Digits) {
        if (C < '0' || C > '9')
            return {};
        Number = Number * 10 + static_cast<unsigned long>(C - '0');
    }
    // The decimal form of the number, so that "COM007" and "COM7" are one port.
    const std::string Link = ComLinkName(static_cast<unsigned>(Number));

    const std::string Override = EnvText("PORTBENCH_PORTS");
    // The override folder wins even when it holds no such link; the path returned may then name
    // nothing, and opening it fails.
    if (!Override.empty() && IsFolder(Override))
        return Override + "/" + Link;
    const std::string User = UserPortsFolder();
    if (!User.empty() && LinkExists(User + "/" + Link))
        return User + "/" + Link;
    // A com0 link has been honoured by now; without one, Number - 1 would wrap round.
    if (Number == 0)
        return {};
    return "/dev/ttyS" + std::to_string(Number - 1);
}

} // namespace platform
