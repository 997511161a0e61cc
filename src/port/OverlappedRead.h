#pragma once
// TOverlappedRead: the read the port object keeps outstanding on its device,
// as the design has it on Windows (ReadFile with an OVERLAPPED and a
// read-interval time-out, then GetOverlappedResult without waiting).
// OverlappedReadWin32.cpp is that; OverlappedReadPosix.cpp builds it on the
// device's byte stream, its wait handle watched by the event loop and a
// precise timer for the interval.
//
//  - ReadFile starts a read of up to Size bytes into Buffer. It completes when
//    Size bytes have arrived, or when more than the interval time-out has
//    passed since the latest byte after the first one arrived. It never
//    completes empty. If Size bytes are already waiting it completes at once
//    (TReadStart::Completed with BytesRead set); otherwise it stays outstanding
//    (Pending), or it cannot start at all (Failed). A read started while
//    another is outstanding ends that one as failed.
//  - While outstanding, bytes land in Buffer as they arrive (from the event
//    loop, or from a completion test), so Buffer must outlive the read: until
//    it completes, or this object goes. This object must go before the device.
//  - GetOverlappedResult tests, without waiting, whether the read has
//    completed; true once it has, with BytesRead the count. False while it is
//    outstanding or when it ended in failure (the device went away: hang-up,
//    end of file, an I/O error); a failed read fails every later test.
//    Bytes that came before a hang-up are still delivered.
//  - LatestByteAt: when the latest byte of the completed read arrived, as near
//    as the platform tells (on Linux when it was read from the driver, as it
//    came; on Windows when the completion was seen).

#include "serial/SerialDevice.h"

#include <chrono>
#include <cstdint>
#include <memory>

enum class TReadStart { Completed, Pending, Failed };

class TOverlappedRead {
public:
    enum class TStatus { Idle, Pending, Completed, Failed };

    TOverlappedRead(serial::TSerialDevice& Device, int IntervalMilliseconds);
    TOverlappedRead(const TOverlappedRead&) = delete;
    TOverlappedRead& operator=(const TOverlappedRead&) = delete;
    ~TOverlappedRead();

    TReadStart ReadFile(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead);
    bool GetOverlappedResult(std::uint32_t& BytesRead);
    [[nodiscard]] TStatus Status() const;
    [[nodiscard]] std::chrono::steady_clock::time_point LatestByteAt() const;

    // The platform's read, defined in its file (on Windows, one kind for the
    // comm handle and one for any other device's byte stream).
    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};
