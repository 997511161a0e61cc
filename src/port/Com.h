#pragma once
// TCom: one serial port.
//
// Principles of operation
//  - Open(Path) opens the device at Path exclusively at 9600 baud 7E1, raw,
//    and puts a read of up to 255 bytes outstanding. Where a COM number leads
//    is not its business (portnames/ knows); it opens what it is given. The read completes at 255
//    bytes or after a gap of more than 5 ms following the first byte.
//  - While open, the 25 ms poll timer runs Poll. One Poll either collects a
//    completed read into the receive buffer and re-arms the read, or, while the
//    read is outstanding, delivers buffered text to OnLine: line by line, cut at
//    carriage return, in line mode; everything at once in raw mode. So a
//    completed read needs two Polls to reach the owner.
//  - Send writes the bytes and waits until they are out (bounded: see
//    serial/SerialDevice.h). The read is OverlappedRead.h's. Close stops polling and releases the device.
//  - The receive buffer survives Close and Open: text still waiting for its
//    carriage return becomes the front of the next line after reopening.
//  - It holds at most ReceiveCap bytes: what a far end sends beyond that
//    before it is delivered (a flood, a line without end) is dropped and
//    counted (Dropped), as a UART's overrun drops it. A read re-armed
//    while more is already waiting collects at most ReadRound bytes before
//    the poll comes round again, so that a source that never pauses (a
//    network port) cannot hold the event loop.
//  - Failures are results (Open's says why); nothing here raises, except the poll
//    timer's "Not enough timers available" and whatever OnLine raises.
//
// States: Closed (no device); Open (device, polling, a read outstanding);
// Stalled (device, no polling: re-arming a read failed); Read failed (device,
// polling, the outstanding read ended in failure and is never replaced).

#include "OverlappedRead.h"
#include "base/TickTimer.h"
#include "serial/LocalDevice.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using TComLineEvent = std::function<void(const std::string& Line)>;

// The most the receive buffer holds: seconds of the fastest serial line, and
// a line far longer than any probe or sentence.
inline constexpr std::size_t ReceiveCap = 4U * 1024 * 1024;

enum class TComState { Closed, Open, Stalled, ReadFailed };

class TCom {
public:
    // Driver: the tty driver calls the port goes through; tests stand in for hardware there.
    explicit TCom(const serial::TDeviceDriver& Driver = serial::SystemDriver());
    TCom(const TCom&) = delete;
    TCom& operator=(const TCom&) = delete;
    virtual ~TCom();

    // None when the port is open and a read outstanding; otherwise why not.
    serial::TOpenResult Open(const std::string& Path);
    void SetBaud(int Rate);
    // A whole line format instead of the design's 7E1 at Rate; empty when the
    // driver took it (read back), else what it holds, with Errno where it
    // refused a step. Only while open.
    std::string SetLine(const serial::TLineSettings& Settings, int& Errno);
    void Close();
    std::uint32_t Send(const std::string& Data);
    bool StartRead();
    void Poll();

    void SetOnLine(TComLineEvent Handler) { FOnLine = std::move(Handler); }
    void SetLineMode(bool Value) { FLineMode = Value; }
    // What ends a line: a carriage return unless told otherwise (not empty).
    void SetLineEnd(std::string End) { FLineEnd = End.empty() ? "\r" : std::move(End); }

    [[nodiscard]] TComState State() const;
    // Whether the device went away while open: its read ended in failure, or
    // a read or write saw a hang-up, end of file or an I/O error.
    [[nodiscard]] bool Gone() const;
    // While OnLine runs: when the end of the line it was given arrived at the
    // port (as the read that brought it tells); before the first line, none.
    [[nodiscard]] std::chrono::steady_clock::time_point LineArrivedAt() const { return FLineArrivedAt; }
    // The line format the driver holds now, read back; none while closed.
    [[nodiscard]] std::optional<serial::TLineSettings> HeldLine() const;
    // Bytes received and not yet delivered.
    [[nodiscard]] const std::string& Received() const { return FReceived; }
    // Bytes received with no room left for them, since the object was made.
    [[nodiscard]] std::uint64_t Dropped() const { return FDropped; }
    // Those bytes forgotten.
    void Drop()
    {
        FReceived.clear();
        FArrivals.clear();
    }

private:
    void PollTimerTick();
    void Deliver();
    void CollectReadBuffer();

    const serial::TDeviceDriver& FDriver;
    TComLineEvent FOnLine;
    bool FLineMode = true;
    std::string FLineEnd = "\r";
    std::unique_ptr<serial::TSerialDevice> FHandle;
    serial::TLineSettings FDCB;
    // On FHandle, and gone before it.
    std::unique_ptr<TOverlappedRead> FReadOverlapped;
    // A short string: length byte, then up to 255 data bytes.
    std::array<std::uint8_t, 256> FReadBuffer{};
    std::uint32_t FBytesRead = 0;
    std::string FReceived;
    std::uint64_t FDropped = 0;
    // Where each read's bytes end in FReceived, and when its latest byte arrived.
    std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> FArrivals;
    std::chrono::steady_clock::time_point FLineArrivedAt;
    std::unique_ptr<base::TTimer> FPollTimer;
};
