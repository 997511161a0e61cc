#pragma once
// TStreamFill: the overlapped read's completion rules on a device's byte
// stream (see OverlappedRead.h): a read of up to Size bytes completes with
// Size bytes, or once the interval has passed quiet after a byte; never
// empty; a device gone ends it, failed where nothing came. Linux's read
// advances it from its watch and its timer; Windows' read of a network port
// at each test.

#include "OverlappedRead.h"

#include <chrono>
#include <cstdint>
#include <optional>

class TStreamFill {
public:
    using TClock = std::chrono::steady_clock;
    using TStatus = TOverlappedRead::TStatus;

    TStreamFill(serial::TSerialDevice& Device, std::chrono::milliseconds Interval);

    // A read of up to Size bytes into Buffer, pending; false where none can
    // begin (the device gone, no room), and the read failed.
    bool Begin(std::uint8_t* Buffer, std::uint32_t Size);
    // Takes what is waiting into the pending read; its status after.
    TStatus Advance();
    // The read ends as Ended; its buffer is not written again.
    void End(TStatus Ended);
    // A pending read that holds bytes: how long the interval's quiet still
    // has to run before it completes.
    [[nodiscard]] std::optional<std::chrono::milliseconds> QuietLeft() const;

    [[nodiscard]] TStatus Status() const { return FStatus; }
    [[nodiscard]] std::uint32_t Transferred() const { return FTransferred; }
    [[nodiscard]] TClock::time_point LatestByte() const { return FLatestByte; }

private:
    serial::TSerialDevice& FDevice;
    std::chrono::milliseconds FInterval;
    std::uint8_t* FBuffer = nullptr;
    std::uint32_t FSize = 0;
    std::uint32_t FTransferred = 0;
    TStatus FStatus = TStatus::Idle;
    TClock::time_point FLatestByte;
};
