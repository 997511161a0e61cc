// The overlapped read on a tty's byte stream (see OverlappedRead.h). The
// outstanding read is advanced by the watch of the device's descriptor when
// bytes arrive, by a precise timer when the interval time-out runs out, and
// by every completion test, so no thread is needed and completion does not
// wait for the event loop to come round.

#include "OverlappedRead.h"

#include "StreamFill.h"
#include "base/TickTimer.h"
#include "base/Watch.h"

#include <chrono>

struct TOverlappedRead::TImpl {
    TStreamFill Fill;
    std::unique_ptr<base::TWatch> Watch;
    std::unique_ptr<base::TTicker> GapTimer;

    TImpl(serial::TSerialDevice& TheDevice, int IntervalMs)
        : Fill(TheDevice, std::chrono::milliseconds(IntervalMs)),
          Watch(base::TWatch::New(TheDevice.WaitHandle(), [this] { Arrived(); })),
          GapTimer(base::TTicker::New([this] { Advance(); }))
    {
    }

    [[nodiscard]] bool Outstanding() const { return Fill.Status() == TStatus::Pending; }

    // The watch stays on after a read completes: the next read usually
    // starts before a byte arrives, and turning it off and on again costs the
    // event loop two wake-ups a read. Bytes that do arrive with no read
    // outstanding turn it off, so that they wait in the driver, unread.
    void Arrived()
    {
        if (!Outstanding())
            Watch->SetEnabled(false);
        else
            Advance();
    }

    // What is waiting goes into the read: a full buffer (or a hang-up)
    // completes it, fewer bytes arm the gap timer for the quiet left,
    // nothing leaves the read to the watch.
    void Advance()
    {
        if (!Outstanding())
            return;
        if (Fill.Advance() != TStatus::Pending)
            GapTimer->Stop();
        else if (const auto Left = Fill.QuietLeft())
            GapTimer->Start(static_cast<unsigned>(Left->count()));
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
    if (R.Outstanding()) {
        R.Fill.End(TStatus::Failed);
        R.GapTimer->Stop();
    }
    BytesRead = 0;
    if (!R.Fill.Begin(Buffer, Size))
        return TReadStart::Failed;
    R.Watch->SetEnabled(true);
    R.Advance();
    switch (R.Fill.Status()) {
    case TStatus::Completed: BytesRead = R.Fill.Transferred(); return TReadStart::Completed;
    case TStatus::Failed: return TReadStart::Failed;
    default: return TReadStart::Pending;
    }
}

bool TOverlappedRead::GetOverlappedResult(std::uint32_t& BytesRead)
{
    FImpl->Advance();
    if (FImpl->Fill.Status() != TStatus::Completed)
        return false;
    BytesRead = FImpl->Fill.Transferred();
    return true;
}

TOverlappedRead::TStatus TOverlappedRead::Status() const { return FImpl->Fill.Status(); }

std::chrono::steady_clock::time_point TOverlappedRead::LatestByteAt() const
{
    return FImpl->Fill.LatestByte();
}
