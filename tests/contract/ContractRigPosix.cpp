// The device contract's platform on Linux: the virtual device started for
// each suite in its mode, on pseudo-terminals of a folder of its own (com9
// the out port, com7 the in port); the holder a child process with the port
// open as portbench opens one; our own event loop, as the companion runs.

#include "DeviceContract.h"
#include "base/PollLoop.h"
#include "serial/LocalDevice.h"
#include "testkit/BuiltPaths.h"
#include "testkit/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace contract {
namespace {

pid_t Device = 0;
std::string Folder;

} // namespace

void StartFarEnd(const std::string& Mode)
{
    int Out[2];
    if (::pipe(Out) != 0)
        return;
    posix_spawn_file_actions_t Actions;
    ::posix_spawn_file_actions_init(&Actions);
    ::posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    ::posix_spawn_file_actions_addclose(&Actions, Out[0]);
    std::string Program = testkit::built::VirtualDevice;
    std::string Arg = Mode;
    char* Argv[] = {Program.data(), Arg.data(), nullptr};
    const int Spawned = ::posix_spawn(&Device, Program.c_str(), &Actions, nullptr, Argv, environ);
    ::posix_spawn_file_actions_destroy(&Actions);
    ::close(Out[1]);
    if (Spawned != 0) {
        Device = 0;
        ::close(Out[0]);
        return;
    }
    // Its first lines name the folder; the rest it says goes nowhere.
    FILE* Said = ::fdopen(Out[0], "r");
    char Line[4096];
    while (Folder.empty() && std::fgets(Line, sizeof Line, Said) != nullptr) {
        const std::string Text(Line);
        if (Text.rfind("PORTBENCH_PORTS=", 0) == 0)
            Folder = Text.substr(16, Text.find_last_not_of("\r\n") - 15);
    }
    std::fclose(Said);
}

void StopFarEnd()
{
    if (Device > 0) {
        ::kill(Device, SIGTERM);
        ::waitpid(Device, nullptr, 0);
    }
    Device = 0;
    Folder.clear();
}

void FarEndMayGo() { StopFarEnd(); }

std::string OutPort() { return Folder + "/com9"; }
std::string InPort() { return Folder + "/com7"; }
std::string AbsentPort() { return Folder + "/com42"; }

bool PumpUntil(const std::function<bool()>& Done, int Milliseconds)
{
    return testsupport::WaitUntil(Done, std::chrono::milliseconds(Milliseconds));
}

struct THolder::TImpl {
    pid_t Child = 0;
    bool Held = false;
};

THolder::THolder(const std::string& Port) : FImpl(std::make_unique<TImpl>())
{
    int Ready[2];
    if (::pipe(Ready) != 0)
        return;
    FImpl->Child = ::fork();
    if (FImpl->Child == 0) {
        serial::TOpenResult Why;
        const auto Held = serial::TLocalDevice::Open(Port, Why);
        const char Ok = Held ? 'y' : 'n';
        (void)!::write(Ready[1], &Ok, 1);
        ::pause(); // until it is ended
        ::_exit(0);
    }
    char Ok = 0;
    FImpl->Held = FImpl->Child > 0 && ::read(Ready[0], &Ok, 1) == 1 && Ok == 'y';
    ::close(Ready[0]);
    ::close(Ready[1]);
}

THolder::~THolder()
{
    if (FImpl->Child > 0) {
        ::kill(FImpl->Child, SIGKILL);
        ::waitpid(FImpl->Child, nullptr, 0);
    }
}

bool THolder::Held() const { return FImpl->Held; }

} // namespace contract

int main(int argc, char** argv)
{
    base::TPollLoop Loop;
    ::testing::InitGoogleTest(&argc, argv);
    const int Status = RUN_ALL_TESTS();
    contract::StopFarEnd();
    return Status;
}
