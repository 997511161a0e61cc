/*
 * Finds the path behind a COM number and records why it was chosen. SystemRouteFolders gathers the
 * folders from the environment, and ComRoute decides from the folders it is handed, touching the
 * file system just to look for the user's link. PortDevicePath parses a Windows name and returns
 * the path of that route.
 */
#include "PortNames.h"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

namespace portnames {
namespace {

constexpr std::string_view Prefix = R"(\\.\COM)";

bool IsFolder(const std::string& Path)
{
    struct stat St {};
    return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool LinkExists(const std::string& Path)
{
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
    // The XDG rules: a relative path there is to be ignored.
    if (Config.empty() || Config.front() != '/') {
        const std::string Home = EnvText("HOME");
        if (Home.empty())
            return {};
        Config = Home + "/.config";
    }
    return Config + "/portbench/ports";
}

TRouteFolders SystemRouteFolders()
{
    TRouteFolders Folders;
    const std::string Override = EnvText("PORTBENCH_PORTS");
    // ComRoute takes a non-empty Override without checking it again, so a value that names no
    // folder must be left out here.
    if (!Override.empty() && IsFolder(Override))
        Folders.Override = Override;
    Folders.User = UserPortsFolder();
    return Folders;
}

TComRoute ComRoute(unsigned Number, const TRouteFolders& Folders)
{
    // Number 0 without an override or a user link matches no branch below, so Reason and Path keep
    // their initial values.
    TComRoute Route;
    Route.Number = Number;
    const std::string Link = ComLinkName(Number);
    if (!Folders.Override.empty()) {
        Route.Reason = TRouteReason::Override;
        Route.Path = Folders.Override + "/" + Link;
    } else if (!Folders.User.empty() && LinkExists(Folders.User + "/" + Link)) {
        Route.Reason = TRouteReason::UserLink;
        Route.Path = Folders.User + "/" + Link;
    } else if (Number > 0) {
        Route.Reason = TRouteReason::Default;
        // Windows counts from 1 and ttyS from 0: COM3 is ttyS2. The test for Number > 0 keeps the
        // subtraction from wrapping.
        Route.Path = Folders.Dev + "/ttyS" + std::to_string(Number - 1);
    }
    return Route;
}

std::string ComLinkName(unsigned Number) { return "com" + std::to_string(Number); }

std::string ComPortName(unsigned Port) { return std::string(Prefix) + std::to_string(Port); }

std::string PortDevicePath(const std::string& WindowsName)
{
    const std::string_view Name(WindowsName);
    if (Name.substr(0, Prefix.size()) != Prefix)
        return {};
    const std::string_view Digits = Name.substr(Prefix.size());
    // The limit of nine digits keeps the value within a 32-bit unsigned, so the cast below loses
    // nothing.
    if (Digits.empty() || Digits.size() > 9)
        return {};
    unsigned long Number = 0;
    for (const char C : Digits) {
        if (C < '0' || C > '9')
            return {};
        // For "12" the value goes from 0 to 1 to 12; leading zeros add nothing, so "007" ends as
        // 7.
        Number = Number * 10 + static_cast<unsigned long>(C - '0');
    }
    // The decimal form of the number, so that "COM007" and "COM7" are one port.
    return ComRoute(static_cast<unsigned>(Number)).Path;
}

} // namespace portnames
