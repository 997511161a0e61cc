#pragma once
// TSerialDevice: one open serial device, as a byte stream with a line format.
// One interface for every kind of port: LocalDevice.h is the machine's own
// (a tty on Linux, a comm handle on Windows), netport's NetworkDevice.h one
// behind a network server; device/OpenDevice.h picks by the name. The
// design's overlapped read, which the port object keeps outstanding, is
// built on top of this (port/OverlappedRead.h).
//
//  - ReadSome and WriteSome never wait: the count read (0 with nothing
//    waiting) and the count the device took now (0 when its queue is full);
//    -1 once the device went away (hang-up, end of file, an I/O error, a
//    connection closed), and from then on. WaitHandle is what an event loop
//    watches for input (a descriptor on Linux; on Windows an event that
//    input sets).
//  - Write hands every byte to the device and waits until they have left it,
//    for at most the wire time of the data at the current rate (10 bits a
//    character) plus one second; giving up, it discards what is still queued
//    and returns the count that went out. WaitUntilSent waits, bounded, for
//    what WriteSome left queued.
//  - Line settings: what SetCommState keeps, and the write bound uses, is what
//    the device took, read back; with 7 data bits in effect the eighth bit of
//    every received byte is cleared.
//  - The modem control lines, a break and the driver's error counters, where
//    the device has them (a pty has neither): false where it has not. Outputs
//    set here are put back as found when the device closes.

#include "LineSettings.h"
#include "ModemLines.h"

#include "base/Watch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace serial {

class TSerialDevice {
public:
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;
    virtual ~TSerialDevice() = default;

    [[nodiscard]] virtual TLineSettings GetCommState() const = 0;
    virtual bool SetCommState(const TLineSettings& Settings) = 0;
    // Settings set and read back: empty where the device took them (see
    // LineNotTaken in LineFormat.h), else what it holds instead.
    virtual std::string TakeLine(const TLineSettings& Settings);
    // The errno of a step of the last SetCommState that the device refused, or 0.
    [[nodiscard]] virtual int LineError() const = 0;

    virtual long ReadSome(std::uint8_t* Buffer, std::size_t Size) = 0;
    virtual long WriteSome(const std::uint8_t* Data, std::size_t Size) = 0;
    virtual std::uint32_t Write(const std::string& Data) = 0;
    // Bytes written that the device has not sent yet.
    [[nodiscard]] virtual std::size_t OutputQueued() const = 0;
    // True once nothing is queued; false when Limit passed first.
    virtual bool WaitUntilSent(std::chrono::milliseconds Limit) = 0;
    [[nodiscard]] virtual base::TWaitHandle WaitHandle() const = 0;
    // Whether the device went away (a read or write saw it).
    [[nodiscard]] virtual bool Gone() const = 0;

    [[nodiscard]] virtual bool GetModemLines(TModemLines& Lines) const = 0;
    virtual bool SetModemLines(const TModemLines& Lines) = 0;
    virtual bool SetBreak(bool On) = 0;
    [[nodiscard]] virtual bool GetCounters(TLineCounters& Counters) const = 0;
    // What shows flow control at work now (see TFlowSigns); false where the device tells nothing.
    [[nodiscard]] virtual bool GetFlowSigns(TFlowSigns& /*Signs*/) const { return false; }

protected:
    TSerialDevice() = default;
};

} // namespace serial
