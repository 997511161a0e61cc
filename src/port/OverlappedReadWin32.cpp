// The overlapped read as Windows has it (see OverlappedRead.h): ReadFile on
// the comm handle with an OVERLAPPED of ours and the read-interval time-out,
// GetOverlappedResult without waiting. No thread: the port object tests the
// read from its poll timer.

#include "OverlappedRead.h"

#include "serial/CommHandle.h"

struct TOverlappedRead::TImpl {
    // The comm handle's own read: this build opens no other kind of device.
    serial::TLocalDevice& Device;
    HANDLE Handle;
    OVERLAPPED Overlapped{};
    std::uint8_t* Buffer = nullptr;
    std::uint32_t Transferred = 0;
    TStatus Status = TStatus::Idle;
    // Windows says when a read completed only when asked: the asking is the time.
    std::chrono::steady_clock::time_point CompletedAt;

    TImpl(serial::TSerialDevice& TheDevice, int IntervalMs)
        : Device(dynamic_cast<serial::TLocalDevice&>(TheDevice)), Handle(serial::CommHandle(Device))
    {
        Overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        serial::SetReadInterval(Device, IntervalMs);
    }

    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    ~TImpl()
    {
        Cancel();
        if (Overlapped.hEvent != nullptr)
            ::CloseHandle(Overlapped.hEvent);
    }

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
        CompletedAt = std::chrono::steady_clock::now();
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
    R.Cancel();
    BytesRead = 0;
    R.Buffer = Buffer;
    R.Transferred = 0;
    if (R.Overlapped.hEvent == nullptr || Size == 0) {
        R.Status = TStatus::Failed;
        return TReadStart::Failed;
    }
    ::ResetEvent(R.Overlapped.hEvent);
    DWORD Count = 0;
    if (::ReadFile(R.Handle, Buffer, Size, &Count, &R.Overlapped) != FALSE) {
        R.Completed(Count);
        BytesRead = Count;
        return TReadStart::Completed;
    }
    if (::GetLastError() == ERROR_IO_PENDING) {
        R.Status = TStatus::Pending;
        return TReadStart::Pending;
    }
    R.Status = TStatus::Failed;
    return TReadStart::Failed;
}

bool TOverlappedRead::GetOverlappedResult(std::uint32_t& BytesRead)
{
    TImpl& R = *FImpl;
    if (R.Status == TStatus::Completed) {
        BytesRead = R.Transferred;
        return true;
    }
    if (R.Status != TStatus::Pending)
        return false;
    DWORD Count = 0;
    if (::GetOverlappedResult(R.Handle, &R.Overlapped, &Count, FALSE) == FALSE) {
        if (::GetLastError() != ERROR_IO_INCOMPLETE)
            R.Status = TStatus::Failed;
        return false;
    }
    // A read that ends with nothing in it was ended by the device going away.
    if (Count == 0) {
        R.Status = TStatus::Failed;
        return false;
    }
    R.Completed(Count);
    BytesRead = Count;
    return true;
}

TOverlappedRead::TStatus TOverlappedRead::Status() const { return FImpl->Status; }

std::chrono::steady_clock::time_point TOverlappedRead::LatestByteAt() const { return FImpl->CompletedAt; }
