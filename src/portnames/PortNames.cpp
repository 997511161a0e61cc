#include "PortNames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace portnames {
namespace {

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

std::string HomeProblem()
{
    const std::string Config = EnvText("XDG_CONFIG_HOME");
    // The XDG rules: a relative path there is to be ignored.
    if (!Config.empty() && Config.front() == '/')
        return {};
    const std::string Home = EnvText("HOME");
    if (Home.empty())
        return "HOME is not set";
    // A relative home would put the folder wherever the program was started;
    // one that is gone (nobody's /nonexistent) is no home to make one in.
    if (Home.front() != '/')
        return "HOME=" + Home + " is not an absolute path";
    if (!IsFolder(Home))
        return "HOME=" + Home + " is not a folder";
    return {};
}

std::string UserPortsFolder()
{
    if (!HomeProblem().empty())
        return {};
    std::string Config = EnvText("XDG_CONFIG_HOME");
    if (Config.empty() || Config.front() != '/')
        Config = EnvText("HOME") + "/.config";
    return Config + "/portbench/ports";
}

TRouteFolders SystemRouteFolders()
{
    TRouteFolders Folders;
    // Set, it is the only place a COM number leads, even when it is gone: a
    // rig whose folder vanished must not reach the machine's own ports.
    Folders.Override = EnvText("PORTBENCH_PORTS");
    Folders.OverrideSet = std::getenv("PORTBENCH_PORTS") != nullptr;
    Folders.User = UserPortsFolder();
    return Folders;
}

TComRoute ComRoute(unsigned Number, const TRouteFolders& Folders)
{
    TComRoute Route;
    Route.Number = Number;
    const std::string Link = ComLinkName(Number);
    if (!Folders.Override.empty() || Folders.OverrideSet) {
        // Set but empty, it names no folder: the number leads nowhere.
        Route.Reason = Folders.Override.empty() ? TRouteReason::Nowhere : TRouteReason::Override;
        Route.Path = Folders.Override.empty() ? std::string() : Folders.Override + "/" + Link;
    } else if (!Folders.User.empty() && LinkExists(Folders.User + "/" + Link)) {
        Route.Reason = TRouteReason::UserLink;
        Route.Path = Folders.User + "/" + Link;
    } else if (Number > 0) {
        Route.Reason = TRouteReason::Default;
        Route.Path = Folders.Dev + "/ttyS" + std::to_string(Number - 1);
    }
    return Route;
}

std::string ComLinkName(unsigned Number) { return "com" + std::to_string(Number); }

bool NamesDevicePath(const std::string& Text) { return Text.find('/') != std::string::npos; }

std::uint8_t PortNumber(std::int32_t Parsed) { return static_cast<std::uint8_t>(Parsed & 0xFF); }

std::string OverrideProblem()
{
    if (std::getenv("PORTBENCH_PORTS") == nullptr)
        return {};
    const std::string Override = EnvText("PORTBENCH_PORTS");
    if (Override.empty())
        return "PORTBENCH_PORTS is set but empty";
    if (!IsFolder(Override))
        return "PORTBENCH_PORTS=" + Override + " is not a folder";
    if (::access(Override.c_str(), R_OK | X_OK) != 0)
        return "PORTBENCH_PORTS=" + Override + " cannot be read (" + std::strerror(errno) + ")";
    return {};
}

std::string OverrideLeads()
{
    const char* Value = std::getenv("PORTBENCH_PORTS");
    return Value != nullptr && *Value == '\0' ? "nowhere" : "only there";
}

} // namespace portnames
