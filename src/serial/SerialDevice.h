#pragma once
// TSerialDevice: one open serial device, as a byte stream with a line format.
// One interface on every platform; SerialDevicePosix.cpp (a tty) and
// SerialDeviceWin32.cpp (a comm handle) stand behind it, SerialDevice.cpp
// holds what they share. The design's overlapped read, which the port
// object keeps outstanding, is built on top of this (port/OverlappedRead.h).
//
//  - Open takes a path and gives the device, or null with the reason in Why.
//    The device is opened exclusively: a second open of the same device
//    fails, from this process or any other, root included. On Linux a device
//    that another program holds under a UUCP lock (see UucpLock.h) is busy;
//    a program that opened it before us without such a lock is not seen but
//    named in Why.Openers where this user may see it. Windows has no such
//    locks: LockFolders is not used there. Input that arrived before the
//    line was set up is discarded.
//  - ReadSome and WriteSome never wait: the count read (0 with nothing
//    waiting) and the count the driver took now (0 when its queue is full);
//    -1 once the device went away (hang-up, end of file, an I/O error), and
//    from then on. WaitHandle is what an event loop watches for input (the
//    descriptor on Linux; on Windows an event that input sets).
//  - Write hands every byte to the device and waits until they have left it,
//    for at most the wire time of the data at the current rate (10 bits a
//    character) plus one second; giving up, it discards what is still queued
//    and returns the count that went out. WaitUntilSent waits, bounded, for
//    what WriteSome left queued.
//  - Line settings: what SetCommState keeps, and the write bound uses, is what
//    the driver took, read back; with 7 data bits in effect the eighth bit of
//    every received byte is cleared. A rate outside the standard table goes
//    through the kernel's arbitrary-rate interface on Linux.
//  - The modem control lines, a break and the driver's error counters, where
//    the driver has them (a pty has neither): false where it has not. Outputs
//    set here (RTS, DTR, the UART's loopback) are put back as found when the
//    device closes. Windows keeps no counters: it says which errors it saw
//    since it was last asked (ClearCommError), so there the counters are the
//    times each error was seen by this device, not the driver's own totals.

#include "LineSettings.h"
#include "ModemLines.h"
#include "OpenResult.h"

#include "base/Watch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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

class TSerialDevice {
public:
    static std::unique_ptr<TSerialDevice>
    Open(const std::string& Path, TOpenResult& Why, const TDeviceDriver& Driver = SystemDriver(),
         const std::vector<std::string>& LockFolders = SystemLockFolders());

    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;
    // Discards output the driver still holds, restores the line settings found
    // at open (echo stays off on Linux) and the modem outputs, releases the locks.
    ~TSerialDevice();

    [[nodiscard]] TLineSettings GetCommState() const;
    bool SetCommState(const TLineSettings& Settings);
    // Settings set and read back: empty where the driver took them (see
    // LineNotTaken in LineFormat.h), else what it holds instead.
    std::string TakeLine(const TLineSettings& Settings);
    // The errno of a step of the last SetCommState that the driver refused, or 0.
    [[nodiscard]] int LineError() const;

    long ReadSome(std::uint8_t* Buffer, std::size_t Size);
    long WriteSome(const std::uint8_t* Data, std::size_t Size);
    std::uint32_t Write(const std::string& Data);
    // Bytes written that the driver has not sent yet.
    [[nodiscard]] std::size_t OutputQueued() const;
    // True once nothing is queued; false when Limit passed first.
    bool WaitUntilSent(std::chrono::milliseconds Limit);
    [[nodiscard]] base::TWaitHandle WaitHandle() const;
    // Whether the device went away (a read or write saw it).
    [[nodiscard]] bool Gone() const;

    [[nodiscard]] bool GetModemLines(TModemLines& Lines) const;
    bool SetModemLines(const TModemLines& Lines);
    bool SetBreak(bool On);
    [[nodiscard]] bool GetCounters(TLineCounters& Counters) const;

    // Each platform's state, defined in its file, for that platform's pieces
    // (CommHandle.h gives the Windows ones on top their handle).
    struct TImpl;
    [[nodiscard]] TImpl& Platform() const { return *FImpl; }

private:
    explicit TSerialDevice(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

} // namespace serial
