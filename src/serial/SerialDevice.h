#pragma once
// TSerialDevice: one open serial device, a comm handle opened for overlapped
// I/O. The port object speaks only to this header. On Windows it is the comm
// handle itself (SerialDeviceWin32.cpp); on Linux a tty stands in for it
// (SerialDevicePosix.cpp), and what follows says how.
//
// Read contract (Win32: ReadFile with an OVERLAPPED and a read-interval
// time-out, then GetOverlappedResult without waiting; termios: a non-blocking
// descriptor watched by the event loop):
//  - ReadFile starts a read of up to Size bytes into Buffer. It completes when
//    Size bytes have arrived, or when more than the interval time-out has
//    passed since the latest byte after the first one arrived. It never
//    completes empty. If Size bytes are already waiting it completes at once
//    (TReadStart::Completed with BytesRead set); otherwise it stays outstanding
//    (Pending), or it cannot start at all (Failed).
//  - While outstanding, bytes land in Buffer as they arrive (from the event
//    loop, or from a completion test), so Buffer and Overlapped must outlive
//    the read: until it completes, or the device is destroyed.
//  - GetOverlappedResult tests, without waiting, whether the read has
//    completed; true once it has, with BytesRead the count. False while it is
//    outstanding or when it ended in failure (the device went away: hang-up,
//    EOF, I/O error); a failed read fails every later test.
//
// Write contract: Write hands every byte to the device and waits until they
// have left it, for at most the wire time of the data at the current rate
// (10 bits a character) plus one second. On giving up it discards what is
// still queued and returns the count that went out.
//
// The device is opened exclusively: a second open of the same device fails,
// from this process or any other, root included; and a device that another
// program holds under a UUCP lock (see UucpLock.h) is busy. A program that
// opened the device before us without such a lock is not seen.
//
// Line settings: what SetCommState keeps, and the write bound uses, is what
// the driver took, read back; with 7 data bits in effect the eighth bit of
// every received byte is cleared (see LineTermios.h). A rate outside the
// standard table goes through the kernel's arbitrary-rate interface.

#include "LineSettings.h"
#include "ModemLines.h"
#include "OpenResult.h"
#ifdef _WIN32
#include "CommDriver.h"
#else
#include "TtyDriver.h"
#include "UucpLock.h"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace serial {

// Control record of one overlapped read.
struct TOverlapped {
    enum class TStatus { Idle, Pending, Completed, Failed };
    TStatus Status = TStatus::Idle;
    std::uint32_t Transferred = 0;
};

enum class TReadStart { Completed, Pending, Failed };

class TSerialDevice {
public:
    // Opens the device that Path names; null when it is absent, busy, refused,
    // not a terminal device or no serial port, with Why saying which (Why is
    // None after an open). Lock files are looked for and made in LockFolders.
    // Input that arrived before the line was set up is discarded, with the rest
    // of a burst then under way (up to its first 5 ms of quiet, at most 200 ms).
#ifdef _WIN32
    // Windows: CreateFile with no sharing; input already waiting is purged.
    static std::unique_ptr<TSerialDevice> Open(const std::string& Path, TOpenResult& Why,
                                               const TDeviceDriver& Driver = SystemDriver());
#else
    static std::unique_ptr<TSerialDevice>
    Open(const std::string& Path, TOpenResult& Why, const TTtyDriver& Driver = SystemTtyDriver(),
         const std::vector<std::string>& LockFolders = TUucpLock::SystemFolders());
#endif

    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;
    // Discards output the driver still holds, restores the line settings found
    // at open (echo stays off) and the driver's latency, releases the locks.
    ~TSerialDevice();

    // Gap between bytes, after the first, that ends a read.
    void SetReadIntervalTimeout(int Milliseconds);

    [[nodiscard]] TLineSettings GetCommState() const;
    bool SetCommState(const TLineSettings& Settings);
    // Settings set and read back: empty where the driver took them (see
    // LineNotTaken in LineFormat.h), else what it holds instead.
    std::string TakeLine(const TLineSettings& Settings);
    // The errno of a step of the last SetCommState that the driver refused, or 0.
    [[nodiscard]] int LineError() const;

    TReadStart ReadFile(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead,
                        TOverlapped& Overlapped);
    bool GetOverlappedResult(TOverlapped& Overlapped, std::uint32_t& BytesRead);

    std::uint32_t Write(const std::string& Data);

#ifndef _WIN32
    // The cable tests' calls, not built for Windows yet.
    // The bare line, for tests that stream bytes rather than read replies:
    // not to be mixed with an outstanding ReadFile. Neither call waits.
    // ReadSome: the count read, 0 with nothing waiting, -1 once the device
    // went away. WriteSome: the count the driver took now (0 when its queue
    // is full), -1 once it went away.
    long ReadSome(std::uint8_t* Buffer, std::size_t Size);
    long WriteSome(const std::uint8_t* Data, std::size_t Size);
    // Bytes written that the driver has not sent yet.
    [[nodiscard]] std::size_t OutputQueued() const;
    // The descriptor, only to wait on (poll) for ReadSome and WriteSome.
    [[nodiscard]] int WaitHandle() const;

    // The modem control lines and the driver's error counters, where the
    // driver has them (a pty has neither). Outputs set here (RTS, DTR, the
    // UART's loopback) are put back as found when the device closes.
    [[nodiscard]] bool GetModemLines(TModemLines& Lines) const;
    bool SetModemLines(const TModemLines& Lines);
    bool SetBreak(bool On);
    [[nodiscard]] bool GetCounters(TLineCounters& Counters) const;
#endif

private:
    struct TImpl;
    explicit TSerialDevice(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

} // namespace serial
