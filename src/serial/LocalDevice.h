#pragma once
// TLocalDevice: a serial device of this machine (see SerialDevice.h for the
// byte stream it is). SerialDevicePosix.cpp is a tty, SerialDeviceWin32.cpp
// a comm handle.
//
//  - Open takes a path and gives the device, or null with the reason in Why.
//    The device is opened exclusively: a second open of the same device
//    fails, from this process or any other, root included. On Linux a device
//    that another program holds under a UUCP lock (see UucpLock.h) is busy;
//    a program that opened it before us without such a lock is not seen but
//    named in Why.Openers where this user may see it. Windows has no such
//    locks: LockFolders is not used there. Input that arrived before the
//    line was set up is discarded.
//  - A rate outside the standard table goes through the kernel's
//    arbitrary-rate interface on Linux. Outputs set here (RTS, DTR, the
//    UART's loopback) are put back as found when the device closes.
//  - Windows keeps no error counters: it says which errors it saw since it
//    was last asked (ClearCommError), so there the counters are the times
//    each error was seen by this device, not the driver's own totals.

#include "OpenResult.h"
#include "SerialDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace serial {

// The driver calls whose answers depend on the hardware, as a seam for tests:
// TtyDriver.h on Linux, CommDriver.h on Windows.
class TDeviceDriver;
const TDeviceDriver& SystemDriver();

// Where UUCP lock files are looked for and made: /run/lock, and /var/lock
// where it is another folder. None on Windows.
std::vector<std::string> SystemLockFolders();

class TLocalDevice final : public TSerialDevice {
public:
    static std::unique_ptr<TLocalDevice>
    Open(const std::string& Path, TOpenResult& Why, const TDeviceDriver& Driver = SystemDriver(),
         const std::vector<std::string>& LockFolders = SystemLockFolders());

    // Discards output the driver still holds, restores the line settings found
    // at open (echo stays off on Linux) and the modem outputs, releases the locks.
    ~TLocalDevice() override;

    [[nodiscard]] TLineSettings GetCommState() const override;
    bool SetCommState(const TLineSettings& Settings) override;
    [[nodiscard]] int LineError() const override;

    long ReadSome(std::uint8_t* Buffer, std::size_t Size) override;
    long WriteSome(const std::uint8_t* Data, std::size_t Size) override;
    std::uint32_t Write(const std::string& Data) override;
    [[nodiscard]] std::size_t OutputQueued() const override;
    bool WaitUntilSent(std::chrono::milliseconds Limit) override;
    [[nodiscard]] base::TWaitHandle WaitHandle() const override;
    [[nodiscard]] bool Gone() const override;

    [[nodiscard]] bool GetModemLines(TModemLines& Lines) const override;
    bool SetModemLines(const TModemLines& Lines) override;
    bool SetBreak(bool On) override;
    [[nodiscard]] bool GetCounters(TLineCounters& Counters) const override;
    [[nodiscard]] bool GetFlowSigns(TFlowSigns& Signs) const override;

    // Each platform's state, defined in its file, for that platform's pieces
    // (CommHandle.h gives the Windows ones on top their handle).
    struct TImpl;
    [[nodiscard]] TImpl& Platform() const { return *FImpl; }

private:
    explicit TLocalDevice(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

} // namespace serial
