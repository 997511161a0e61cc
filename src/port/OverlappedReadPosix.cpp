// The overlapped read on a tty's byte stream (see OverlappedRead.h). The
// outstanding read is advanced by the watch of the device's descriptor when
// bytes arrive, by a precise timer when the interval time-out runs out, and
// by every completion test, so no thread is needed and completion does not
// wait for the event loop to come round.

#include "OverlappedRead.h"

#include "base/TickTimer.h"
#include "base/Watch.h"

#include <chrono>

namespace {
using TClock = std::chrono::steady_clock;
} // namespace

struct TOverlappedRead::TImpl {
    serial::TSerialDevice& Device;
    std::chrono::milliseconds Interval;
    std::uint8_t* Buffer = nullptr;
    std::uint32_t Size = 0;
    std::uint32_t Transferred = 0;
    TStatus Status = TStatus::Idle;
    TClock::time_point LatestByte;
    std::unique_ptr<base::TWatch> Watch;
    std::unique_ptr<base::TTicker> GapTimer;

    TImpl(serial::TSerialDevice& TheDevice, int IntervalMs)
        : Device(TheDevice), Interval(IntervalMs),
          Watch(base::TWatch::New(TheDevice.WaitHandle(), [this] { Arrived(); })),
          GapTimer(base::TTicker::New([this] { Advance(); }))
    {
    }

    [[nodiscard]] bool Outstanding() const { return Status == TStatus::Pending; }

    // Reads what is waiting into the outstanding read; false when the device went away.
    bool Fill()
    {
        while (Transferred < Size) {
            const long N = Device.ReadSome(Buffer + Transferred, Size - Transferred);
            if (N < 0)
                return false;
            if (N == 0)
                return true;
            Transferred += static_cast<std::uint32_t>(N);
            LatestByte = TClock::now();
        }
        return true;
    }

    // The watch stays on after a read completes: the next read usually
    // starts before a byte arrives, and turning it off and on again costs the
    // event loop two wake-ups a read. Bytes that do arrive with no read
    // outstanding turn it off, so that they wait in the driver, unread.
    void Finish(TStatus Ended)
    {
        Status = Ended;
        Buffer = nullptr;
        GapTimer->Stop();
    }

    void Arrived()
    {
        if (!Outstanding())
            Watch->SetEnabled(false);
        else
            Advance();
    }

    void Advance()
    {
        if (!Outstanding())
            return;
        if (!Fill()) {
            Finish(Transferred > 0 ? TStatus::Completed : TStatus::Failed);
            return;
        }
        if (Transferred == Size) {
            Finish(TStatus::Completed);
            return;
        }
        if (Transferred == 0)
            return;
        const auto Quiet = TClock::now() - LatestByte;
        if (Quiet >= Interval) {
            Finish(TStatus::Completed);
            return;
        }
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Interval - Quiet);
        GapTimer->Start(static_cast<unsigned>(Left.count()));
    }
};

TOverlappedRead::TOverlappedRead(serial::TSerialDevice& Device, int IntervalMilliseconds)
    : FImpl(std::make_unique<TImpl>(Device, IntervalMilliseconds))
{
}

TOverlappedRead::~TOverlappedRead() = default;

TReadStart TOverlappedRead::ReadFile(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead)
{
    TImpl& R = *FImpl;
    if (R.Outstanding())
        R.Finish(TStatus::Failed);
    BytesRead = 0;
    R.Transferred = 0;
    if (R.Device.Gone() || Size == 0) {
        R.Status = TStatus::Failed;
        return TReadStart::Failed;
    }
    R.Status = TStatus::Pending;
    R.Buffer = Buffer;
    R.Size = Size;
    R.Watch->SetEnabled(true);
    // What is already waiting: a full buffer (or a hang-up) completes at once,
    // fewer bytes arm the gap timer, nothing leaves the read to the watch.
    R.Advance();
    switch (R.Status) {
    case TStatus::Completed: BytesRead = R.Transferred; return TReadStart::Completed;
    case TStatus::Failed: return TReadStart::Failed;
    default: return TReadStart::Pending;
    }
}

bool TOverlappedRead::GetOverlappedResult(std::uint32_t& BytesRead)
{
    FImpl->Advance();
    if (FImpl->Status != TStatus::Completed)
        return false;
    BytesRead = FImpl->Transferred;
    return true;
}

TOverlappedRead::TStatus TOverlappedRead::Status() const { return FImpl->Status; }

std::chrono::steady_clock::time_point TOverlappedRead::LatestByteAt() const { return FImpl->LatestByte; }
