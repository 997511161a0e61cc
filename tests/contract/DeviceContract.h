#pragma once
// The device's contract, one suite for every platform (DeviceContract.cpp):
// the serial device and the port object against the virtual device playing
// the far end of an out port and an in port. What differs by platform is
// behind these few calls (ContractRigPosix.cpp; on Windows
// tests/windows/ContractRigWin32.cpp, where Wine's COM9 and COM7 lead to the
// virtual device's pseudo-terminals and the rig plays the mode a suite's
// name gives).

#include <functional>
#include <memory>
#include <string>

namespace contract {

// The far end in Mode (echo, high-bit, silent) for the suite that starts.
void StartFarEnd(const std::string& Mode);
void StopFarEnd();
// The far end may go now: the vanish case's read is outstanding.
void FarEndMayGo();

std::string OutPort();
std::string InPort();
// A port name that leads to nothing.
std::string AbsentPort();

// Runs the thread's events until Done holds or Milliseconds have passed; whether Done held.
bool PumpUntil(const std::function<bool()>& Done, int Milliseconds);
inline void PumpFor(int Milliseconds)
{
    PumpUntil([] { return false; }, Milliseconds);
}

// Another program holding Port as portbench holds one, until it is destroyed.
class THolder {
public:
    explicit THolder(const std::string& Port);
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    ~THolder();
    [[nodiscard]] bool Held() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace contract
