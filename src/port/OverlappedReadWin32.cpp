// The overlapped read as Windows has it (see OverlappedRead.h): ReadFile on
// the comm handle with an OVERLAPPED of ours and the read-interval time-out,
// GetOverlappedResult without waiting. No thread: the port object tests the
// read from its poll timer.

#include "OverlappedRead.h"

#include "StreamFill.h"
#include "serial/CommHandle.h"

// The comm handle's own read, for a device of this machine; a network
// port's (any other device) is read from its byte stream at each test.
struct TOverlappedRead::TImpl {
    TImpl() = default;
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    virtual ~TImpl() = default;
    virtual TReadStart Start(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead) = 0;
    virtual bool Test(std::uint32_t& BytesRead) = 0;
    TStatus Status = TStatus::Idle;
    std::uint32_t Transferred = 0;
    // Windows says when a read completed only when asked: the asking is the time.
    std::chrono::steady_clock::time_point CompletedAt;
};

namespace {

using TClock = std::chrono::steady_clock;
using TStatus = TOverlappedRead::TStatus;

class TCommRead final : public TOverlappedRead::TImpl {
public:
    TCommRead(serial::TLocalDevice& TheDevice, int IntervalMs)
        : Device(TheDevice), Handle(serial::CommHandle(TheDevice))
    {
        Overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        serial::SetReadInterval(Device, IntervalMs);
    }

    ~TCommRead() override
    {
        Cancel();
        if (Overlapped.hEvent != nullptr)
            ::CloseHandle(Overlapped.hEvent);
    }

    TReadStart Start(std::uint8_t* TheBuffer, std::uint32_t Size, std::uint32_t& BytesRead) override
    {
        Cancel();
        BytesRead = 0;
        Buffer = TheBuffer;
        Transferred = 0;
        if (Overlapped.hEvent == nullptr || Size == 0) {
            Status = TStatus::Failed;
            return TReadStart::Failed;
        }
        ::ResetEvent(Overlapped.hEvent);
        DWORD Count = 0;
        if (::ReadFile(Handle, Buffer, Size, &Count, &Overlapped) != FALSE) {
            Completed(Count);
            BytesRead = Count;
            return TReadStart::Completed;
        }
        if (::GetLastError() == ERROR_IO_PENDING) {
            Status = TStatus::Pending;
            return TReadStart::Pending;
        }
        Status = TStatus::Failed;
        return TReadStart::Failed;
    }

    bool Test(std::uint32_t& BytesRead) override
    {
        if (Status == TStatus::Completed) {
            BytesRead = Transferred;
            return true;
        }
        if (Status != TStatus::Pending)
            return false;
        DWORD Count = 0;
        if (::GetOverlappedResult(Handle, &Overlapped, &Count, FALSE) == FALSE) {
            if (::GetLastError() != ERROR_IO_INCOMPLETE)
                Status = TStatus::Failed;
            return false;
        }
        // A read that ends with nothing in it was ended by the device going away.
        if (Count == 0) {
            Status = TStatus::Failed;
            return false;
        }
        Completed(Count);
        BytesRead = Count;
        return true;
    }

private:
    // A read still outstanding ends here, into our own record, before the
    // record or its buffer is used again.
    void Cancel()
    {
        if (Status != TStatus::Pending)
            return;
        ::CancelIoEx(Handle, &Overlapped);
        DWORD Ignored = 0;
        ::GetOverlappedResult(Handle, &Overlapped, &Ignored, TRUE);
        Status = TStatus::Idle;
    }

    void Completed(DWORD Count)
    {
        serial::StripEighthBit(Device, Buffer, Count);
        Transferred = Count;
        Status = TStatus::Completed;
        CompletedAt = TClock::now();
    }

    serial::TLocalDevice& Device;
    HANDLE Handle;
    OVERLAPPED Overlapped{};
    std::uint8_t* Buffer = nullptr;
};

// A network port's (any other device's) byte stream, by the same completion
// rules (StreamFill.h), advanced at each test.
class TStreamRead final : public TOverlappedRead::TImpl {
public:
    TStreamRead(serial::TSerialDevice& Device, int IntervalMs)
        : Fill(Device, std::chrono::milliseconds(IntervalMs))
    {
    }

    TReadStart Start(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead) override
    {
        BytesRead = 0;
        if (!Fill.Begin(Buffer, Size)) {
            Seen();
            return TReadStart::Failed;
        }
        Fill.Advance();
        Seen();
        if (Status == TStatus::Completed) {
            BytesRead = Transferred;
            return TReadStart::Completed;
        }
        return Status == TStatus::Failed ? TReadStart::Failed : TReadStart::Pending;
    }

    bool Test(std::uint32_t& BytesRead) override
    {
        Fill.Advance();
        Seen();
        if (Status != TStatus::Completed)
            return false;
        BytesRead = Transferred;
        return true;
    }

private:
    // The read's state as the port object asks it, and when it completed.
    void Seen()
    {
        if (Fill.Status() == TStatus::Completed && Status != TStatus::Completed)
            CompletedAt = TClock::now();
        Status = Fill.Status();
        Transferred = Fill.Transferred();
    }

    TStreamFill Fill;
};

} // namespace

TOverlappedRead::TOverlappedRead(serial::TSerialDevice& Device, int IntervalMilliseconds)
{
    if (auto* Local = dynamic_cast<serial::TLocalDevice*>(&Device))
        FImpl = std::make_unique<TCommRead>(*Local, IntervalMilliseconds);
    else
        FImpl = std::make_unique<TStreamRead>(Device, IntervalMilliseconds);
}

TOverlappedRead::~TOverlappedRead() = default;

TReadStart TOverlappedRead::ReadFile(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead)
{
    return FImpl->Start(Buffer, Size, BytesRead);
}

bool TOverlappedRead::GetOverlappedResult(std::uint32_t& BytesRead) { return FImpl->Test(BytesRead); }

TOverlappedRead::TStatus TOverlappedRead::Status() const { return FImpl->Status; }

std::chrono::steady_clock::time_point TOverlappedRead::LatestByteAt() const { return FImpl->CompletedAt; }
