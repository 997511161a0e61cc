/*
 * Turns a COM number or a device path into the name, label and path a run uses; PortChoiceOf picks
 * between ComChoice and DeviceChoice.
 */
#include "PortChoice.h"

#include "base/IntText.h"

#include <filesystem>

namespace portnames {

TPortChoice ComChoice(std::int32_t Parsed, const TRouteFolders& Folders)
{
    // Name keeps the parsed value while the route and Label use the reduced one: -1 gives Name
    // "COM-1" and Number 255.
    const std::uint8_t Number = PortNumber(Parsed);
    const TComRoute Route = ComRoute(Number, Folders);
    TPortChoice Choice;
    Choice.Name = "COM" + std::to_string(Parsed);
    Choice.Number = Number;
    Choice.Path = Route.Path;
    std::string Device = Route.Path;
    std::error_code E;
    // When the path cannot be resolved, as with a dangling link, Device keeps the route's path; an
    // empty route reads "leads nowhere".
    if (const std::filesystem::path Real = std::filesystem::canonical(Route.Path, E); !E)
        Device = Real.string();
    Choice.Label = "COM" + std::to_string(Number) + " (" + (Device.empty() ? "leads nowhere" : Device) + ")";
    return Choice;
}

std::string OpenedName(const TPortChoice& Port)
{
    return Port.Number >= 0 ? "COM" + std::to_string(Port.Number) : Port.Name;
}

TPortChoice DeviceChoice(const std::string& Path)
{
    TPortChoice Choice;
    Choice.Name = Path;
    Choice.Label = Path;
    Choice.Path = Path;
    return Choice;
}

TPortChoice PortChoiceOf(const std::string& Text, const TRouteFolders& Folders)
{
    if (NamesDevicePath(Text))
        return DeviceChoice(Text);
    return ComChoice(base::StrToInt(Text), Folders);
}

} // namespace portnames
