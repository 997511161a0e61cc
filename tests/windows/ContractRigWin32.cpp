// The device contract's platform under Wine: COM9 (out) and COM7 (in) lead
// to the virtual device's pseudo-terminals, and the rig (wine_rig.py) plays
// the mode a suite's name gives, so a suite starts and stops nothing; the
// holder is this same program started again with --hold; the thread's
// messages run while a test waits.

#include "Pump.h"
#include "contract/DeviceContract.h"
#include "serial/LocalDevice.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace contract {

void StartFarEnd(const std::string& /*Mode*/) {}
void StopFarEnd() {}

// The rig ends the device once this says READY.
void FarEndMayGo()
{
    std::puts("READY");
    std::fflush(stdout);
}

std::string OutPort() { return "\\\\.\\COM9"; }
std::string InPort() { return "\\\\.\\COM7"; }
std::string AbsentPort() { return "\\\\.\\COM42"; }

bool PumpUntil(const std::function<bool()>& Done, int Milliseconds)
{
    return wintest::PumpUntil(Done, Milliseconds);
}

namespace {

std::wstring SelfPath()
{
    wchar_t Path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, Path, MAX_PATH);
    return Path;
}

} // namespace

struct THolder::TImpl {
    PROCESS_INFORMATION Info{};
    bool Held = false;
};

THolder::THolder(const std::string& Port) : FImpl(std::make_unique<TImpl>())
{
    std::wstring Command = L"\"" + SelfPath() + L"\" --hold " + std::wstring(Port.begin(), Port.end());
    STARTUPINFOW Start{};
    Start.cb = sizeof Start;
    HANDLE Ready = ::CreateEventW(nullptr, TRUE, FALSE, L"portbench-hold-ready");
    if (::CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Start,
                         &FImpl->Info)
        != FALSE)
        FImpl->Held = ::WaitForSingleObject(Ready, 10000) == WAIT_OBJECT_0;
    ::CloseHandle(Ready);
}

THolder::~THolder()
{
    if (FImpl->Info.hProcess != nullptr) {
        ::TerminateProcess(FImpl->Info.hProcess, 0);
        ::WaitForSingleObject(FImpl->Info.hProcess, 10000);
        ::CloseHandle(FImpl->Info.hProcess);
        ::CloseHandle(FImpl->Info.hThread);
    }
}

bool THolder::Held() const { return FImpl->Held; }

} // namespace contract

int main(int argc, char** argv)
{
    // --hold PORT: the other program that holds a port, as portbench opens one.
    if (argc == 3 && std::string(argv[1]) == "--hold") {
        serial::TOpenResult Why;
        const auto Port = serial::TLocalDevice::Open(argv[2], Why);
        if (!Port)
            return 1;
        if (HANDLE Ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"portbench-hold-ready"))
            ::SetEvent(Ready);
        ::Sleep(INFINITE);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
