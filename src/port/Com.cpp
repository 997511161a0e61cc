#include "Com.h"

#include "LineCutter.h"
#include "device/OpenDevice.h"
#include "serial/LineFormat.h"
#include "serial/WireFormat.h"

#include <algorithm>
#include <cerrno>

namespace {

// One flag for all port objects: a delivery is in progress somewhere, so a
// Poll that a handler causes (by running the event loop) collects but does
// not deliver.
bool DeliveryBusy = false;

constexpr std::uint32_t ReadSize = 255;
// The gap after the first byte, in milliseconds, that ends a read.
constexpr int ReadInterval = 5;
// What one re-arming collects of reads that complete at once, before it
// leaves the next to the poll: far more than a poll's worth of any serial line.
constexpr std::size_t ReadRound = 64U * 1024;

class TDeliveryGuard {
public:
    TDeliveryGuard() { DeliveryBusy = true; }
    TDeliveryGuard(const TDeliveryGuard&) = delete;
    TDeliveryGuard& operator=(const TDeliveryGuard&) = delete;
    ~TDeliveryGuard() { DeliveryBusy = false; }
};

serial::TLineSettings SevenEvenOne(serial::TLineSettings Settings, int Rate)
{
    Settings.BaudRate = Rate;
    Settings.ByteSize = serial::TestDataBits;
    Settings.Parity = serial::TParity::Even;
    Settings.StopBits = serial::TStopBits::One;
    Settings.Flow = serial::TFlow::AsFound;
    return Settings;
}

} // namespace

TCom::TCom(const serial::TDeviceDriver& Driver)
    : FDriver(Driver), FPollTimer(std::make_unique<base::TTimer>())
{
    FPollTimer->SetEnabled(false);
    FPollTimer->SetInterval(25);
    FPollTimer->SetOnTimer([this] { PollTimerTick(); });
}

TCom::~TCom()
{
    // The read first: while outstanding it writes into our buffer.
    FPollTimer.reset();
    FReadOverlapped.reset();
    FHandle.reset();
}

bool TCom::Gone() const { return FHandle && (FHandle->Gone() || State() == TComState::ReadFailed); }

TComState TCom::State() const
{
    if (!FHandle)
        return TComState::Closed;
    if (!FPollTimer->Enabled())
        return TComState::Stalled;
    return FReadOverlapped && FReadOverlapped->Status() == TOverlappedRead::TStatus::Failed
             ? TComState::ReadFailed
             : TComState::Open;
}

serial::TOpenResult TCom::Open(const std::string& Path)
{
    if (FPollTimer->Enabled())
        return serial::TOpenResult::Of(serial::TOpenError::AlreadyOpen);
    // A Stalled object still holds its device; let it go before opening anew.
    FReadOverlapped.reset();
    FHandle.reset();
    serial::TOpenResult Why;
    auto Device = device::OpenDevice(Path, Why, FDriver);
    if (!Device)
        return Why;
    FDCB = SevenEvenOne(Device->GetCommState(), serial::OpenBaud);
    Device->SetCommState(FDCB);
    FHandle = std::move(Device);
    FReadOverlapped = std::make_unique<TOverlappedRead>(*FHandle, ReadInterval);
    if (!StartRead()) {
        Close();
        // A network port's server gone as the port opened: the network's cause, not a driver's.
        if (!Why.Reached.empty()) {
            serial::TOpenResult Closed = serial::TOpenResult::Of(serial::TOpenError::ConnectionClosed);
            Closed.Reached = Why.Reached;
            Closed.Detail = "closed the connection as the port was opened";
            return Closed;
        }
        return serial::TOpenResult::Of(serial::TOpenError::Driver, EIO);
    }
    return Why; // opened; with the stale locks it took over, if any
}

void TCom::SetBaud(int Rate)
{
    if (!FPollTimer->Enabled())
        return;
    FDCB = SevenEvenOne(FDCB, Rate);
    FHandle->SetCommState(FDCB);
}

std::string TCom::SetLine(const serial::TLineSettings& Settings, int& Errno)
{
    Errno = 0;
    if (!FPollTimer->Enabled())
        return "it is not open";
    std::string NotTaken = FHandle->TakeLine(Settings);
    Errno = FHandle->LineError();
    FDCB = FHandle->GetCommState();
    return NotTaken;
}

std::optional<serial::TLineSettings> TCom::HeldLine() const
{
    if (!FHandle)
        return std::nullopt;
    return FHandle->GetCommState();
}

void TCom::Close()
{
    FPollTimer->SetEnabled(false);
    FReadOverlapped.reset();
    FHandle.reset();
}

std::uint32_t TCom::Send(const std::string& Data)
{
    if (!FPollTimer->Enabled())
        return 0;
    return FHandle->Write(Data);
}

void TCom::CollectReadBuffer()
{
    FReadBuffer[0] = static_cast<std::uint8_t>(FBytesRead & 0xFFU);
    const std::size_t Room = ReceiveCap - std::min(ReceiveCap, FReceived.size());
    const std::size_t Kept = std::min<std::size_t>(Room, FReadBuffer[0]);
    FDropped += FReadBuffer[0] - Kept;
    FReceived.append(reinterpret_cast<const char*>(FReadBuffer.data() + 1), Kept);
    if (Kept > 0)
        FArrivals.emplace_back(FReceived.size(), FReadOverlapped->LatestByteAt());
}

bool TCom::StartRead()
{
    FPollTimer->SetEnabled(false);
    if (!FHandle)
        return false;
    for (std::size_t Collected = 0;;) {
        switch (FReadOverlapped->ReadFile(FReadBuffer.data() + 1, ReadSize, FBytesRead)) {
        case TReadStart::Completed:
            // Completed and left for the next poll: the loop comes round first.
            if (Collected >= ReadRound) {
                FPollTimer->SetEnabled(true);
                return true;
            }
            Collected += FBytesRead;
            CollectReadBuffer();
            break;
        case TReadStart::Pending: FPollTimer->SetEnabled(true); return true;
        case TReadStart::Failed: return false;
        }
    }
}

void TCom::PollTimerTick() { Poll(); }

void TCom::Poll()
{
    if (FReadOverlapped && FReadOverlapped->GetOverlappedResult(FBytesRead)) {
        CollectReadBuffer();
        StartRead(); // a failure leaves the object Stalled
        return;
    }
    Deliver();
}

void TCom::Deliver()
{
    if (DeliveryBusy)
        return;
    const TDeliveryGuard Guard;
    if (FReceived.empty())
        return;
    // A copy: a handler that assigns a new OnLine must not destroy the running one.
    const TComLineEvent Handler = FOnLine;
    const std::size_t Before = FReceived.size();
    // Whatever the handler does, the arrivals of the bytes delivered go with them.
    struct TTrim {
        TTrim(TCom& Of, std::size_t Size) : Com(Of), Before(Size) {}
        TTrim(const TTrim&) = delete;
        TTrim& operator=(const TTrim&) = delete;
        TCom& Com;
        std::size_t Before;
        ~TTrim()
        {
            const std::size_t Gone = Before - Com.FReceived.size();
            if (Gone == 0)
                return;
            auto& A = Com.FArrivals;
            A.erase(A.begin(),
                    std::find_if(A.begin(), A.end(), [Gone](const auto& E) { return E.first > Gone; }));
            for (auto& E : A)
                E.first -= Gone;
        }
    } Trim(*this, Before);
    // When the byte at Offset (from the front as it stood) arrived. Lines are
    // delivered in order, so the search goes on from where the last one ended:
    // a flood of short lines costs one pass over the reads, not one a line.
    std::size_t Read = 0;
    const auto ArrivedAt = [this, &Read](std::size_t Offset) {
        while (Read < FArrivals.size() && FArrivals[Read].first <= Offset)
            ++Read;
        return Read == FArrivals.size() ? std::chrono::steady_clock::now() : FArrivals[Read].second;
    };
    if (FLineMode) {
        std::size_t Taken = 0;
        CutLines(
            FReceived,
            [&](const std::string& Line) {
                Taken += Line.size() + FLineEnd.size();
                FLineArrivedAt = ArrivedAt(Taken - 1);
                if (Handler)
                    Handler(Line);
            },
            FLineEnd);
    } else {
        FLineArrivedAt = ArrivedAt(FReceived.size() - 1);
        if (Handler)
            Handler(FReceived);
        FReceived.clear();
    }
}
