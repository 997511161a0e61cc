// portbench-vdevice: a device under test made of pseudo-terminals.
//
// It publishes two ports, the program's out port and in port, as com<N> links
// in a folder (point PORTBENCH_PORTS at it), and plays the far end: what the
// program sends on its out port comes back on its in port as the mode says.
// The modes are in Modes.cpp, the arguments in Options.cpp, the device's
// loop in Device.cpp.

#include "Device.h"
#include "FolderHold.h"
#include "Options.h"
#include "Wire.h"
#include "serial/WireFormat.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// A temporary folder of our own, removed at exit.
class TOwnFolder {
public:
    TOwnFolder()
    {
        const char* Tmp = std::getenv("TMPDIR");
        std::string Template
            = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/portbench-ports.XXXXXX";
        if (::mkdtemp(Template.data()) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        FPath = Template;
    }
    TOwnFolder(const TOwnFolder&) = delete;
    TOwnFolder& operator=(const TOwnFolder&) = delete;
    ~TOwnFolder() { ::rmdir(FPath.c_str()); }
    [[nodiscard]] const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// Characters a second, as few digits as say it (0.1 for a line of 1 baud).
std::string Rate(double PerSecond)
{
    char Text[64];
    const auto [End, Error] = std::to_chars(Text, Text + sizeof Text, PerSecond);
    return Error == std::errc{} ? std::string(Text, End) : std::string("?");
}

} // namespace

int main(int argc, char* argv[])
{
    // 1. What to play, and where.
    const TOptions Options = ParseArguments(argc, argv);
    // 2. Stop cleanly on a signal, so that the links go with us.
    struct sigaction Action {};
    Action.sa_handler = [](int) { StopDevice = 1; };
    for (const int S : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(S, &Action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // 3. The folder and the two ports, or the two given far ends.
        const bool Given = !Options.OutTty.empty();
        std::unique_ptr<TOwnFolder> Own;
        std::string Folder = Options.Folder;
        if (Folder.empty() && !Given) {
            Own = std::make_unique<TOwnFolder>();
            Folder = Own->Path();
        }
        std::unique_ptr<TFolderHold> Hold;
        if (!Given) {
            Folder = std::filesystem::absolute(Folder).string();
            Hold = std::make_unique<TFolderHold>(Folder);
        }
        // The ports exist before they are announced.
        std::unique_ptr<TWireDevice> Wire;
        std::unique_ptr<TDevice> Device;
        if (Options.Wire)
            Wire = std::make_unique<TWireDevice>(Options, Folder);
        else
            Device = std::make_unique<TDevice>(Options, Folder);
        const std::string Pace
            = Options.Wire ? (Options.WireRate > 0 ? ", paced at " + Rate(Options.WireRate) + " chars/s" : "")
            : Options.Pace ? ", paced at " + std::to_string(serial::TestCharactersPerSecond) + " chars/s"
                           : "";
        const std::string Mode = Options.Wire ? (Options.Cable ? "wire (a null-modem cable between them)"
                                                               : "wire (a loopback plug on each)")
                                              : Options.Mode->Name;
        if (Given) {
            Say("out port's far end " + Options.OutTty + ", in port's far end " + Options.InTty + Pace
                + ", mode " + Mode);
        } else {
            Say("PORTBENCH_PORTS=" + Folder);
            Say("out port COM" + std::to_string(Options.Out) + ", in port COM" + std::to_string(Options.In)
                + Pace + ", mode " + Mode);
        }
        // 4. Play the device (or the wires) until told to stop.
        if (Wire)
            Wire->Run();
        else
            Device->Run();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "portbench-vdevice: %s\n", E.what());
        return 1;
    }
    return 0;
}
