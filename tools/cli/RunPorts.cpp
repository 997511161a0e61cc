/*
 * Lets a run use device paths by building a temporary folder of COM symlinks and pointing
 * PORTBENCH_PORTS at it. The constructor does all the work and rewrites the caller's texts; the
 * destructor removes the folder and puts the variable back. The variable belongs to the whole
 * process, so objects that overlap must end in the reverse order of their making.
 */
#include "RunPorts.h"

#include "portnames/PortNames.h"
#include "runtime/Exceptions.h"
#include "runtime/IntText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool IsPath(const std::string& Text) { return !Text.empty() && Text.front() == '/'; }

} // namespace

int ComNumberOf(const std::string& Text)
{
    try {
        // The mask keeps the result within 0 to 255 (265 gives 9), so -1 can only mean that the
        // text is no number.
        return runtime::StrToInt(Text) & 0xFF;
    } catch (const runtime::EConvertError&) {
        return -1;
    }
}

TRunPorts::TRunPorts(std::string& Out, std::string& In, bool Echo)
    : FOutName("COM" + Out), FInName("COM" + In)
{
    const bool OutPath = IsPath(Out);
    // Without Echo the in port plays no part, and a path in In is left as it is.
    const bool InPath = Echo && IsPath(In);
    if (OutPath)
        FOutName = Out;
    if (InPath)
        FInName = In;
    if (!OutPath && !InPath)
        return;
    // mkdtemp writes the final name over the X's, so this string must be modifiable.
    std::string Template = (fs::temp_directory_path() / "portbench-run.XXXXXX").string();
    if (::mkdtemp(Template.data()) == nullptr) {
        FProblem = "cannot make a ports folder for the run: " + std::string(std::strerror(errno));
        return;
    }
    // Set only once the folder exists: Private and the destructor both go by it.
    FFolder = Template;
    // A number given beside a path keeps leading where it leads now.
    const portnames::TRouteFolders Now = portnames::SystemRouteFolders();
    const int InNumber = Echo && !InPath ? ComNumberOf(In) : -1;
    const int OutNumber = !OutPath ? ComNumberOf(Out) : -1;
    const auto Keep = [&](int Number) {
        if (Number < 0)
            return;
        // Now was read before the variable changes below, so this is the route in force outside
        // the run.
        const portnames::TComRoute Route = portnames::ComRoute(static_cast<unsigned>(Number), Now);
        if (!Route.Path.empty()
            && ::symlink(Route.Path.c_str(), (FFolder + "/" + portnames::ComLinkName(Route.Number)).c_str())
                   != 0)
            FProblem = "cannot link COM" + std::to_string(Number) + ": " + std::strerror(errno);
    };
    Keep(InNumber);
    Keep(OutNumber);
    // Each path gets a number the other side does not use.
    const auto Give = [&](std::string& Text, unsigned Preferred, int Taken) {
        // Counts down past the other side's number: an out path beside in port 9 gets 8. A Taken
        // of -1 matches nothing.
        unsigned Number = Preferred;
        while (static_cast<int>(Number) == Taken)
            --Number;
        if (::symlink(Text.c_str(), (FFolder + "/" + portnames::ComLinkName(Number)).c_str()) != 0)
            FProblem = "cannot link " + Text + ": " + std::strerror(errno);
        Text = std::to_string(Number);
        return static_cast<int>(Number);
    };
    int OutTaken = OutNumber;
    if (OutPath)
        OutTaken = Give(Out, 9, InNumber);
    if (InPath)
        Give(In, 7, OutTaken);
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* Old = std::getenv("PORTBENCH_PORTS")) {
        FHadOverride = true;
        FOldOverride = Old;
    }
    ::setenv("PORTBENCH_PORTS", FFolder.c_str(), 1);
}

TRunPorts::~TRunPorts()
{
    if (FFolder.empty())
        return;
    std::error_code E;
    // remove_all deletes symlinks without following them, so the devices stay.
    fs::remove_all(FFolder, E);
    if (FHadOverride)
        ::setenv("PORTBENCH_PORTS", FOldOverride.c_str(), 1);
    else
        ::unsetenv("PORTBENCH_PORTS");
}
