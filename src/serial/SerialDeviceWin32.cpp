// The comm handle itself (see SerialDevice.h for the contract): CreateFile on
// the COM device with no sharing and FILE_FLAG_OVERLAPPED, the line in a DCB,
// overlapped reads and writes completed by GetOverlappedResult, the modem
// lines, a break and the errors seen through the comm calls. No thread.

#include "LocalDevice.h"

#include "CommDriver.h"
#include "CommHandle.h"
#include "LineFormat.h"
#include "WireFormat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string>

namespace serial {

// The device's state. The OVERLAPPEDs and their events are ours, and live as
// long as the device.
struct TLocalDevice::TImpl {
    enum class TTimeouts { Unset, Interval, Immediate };

    HANDLE Handle = INVALID_HANDLE_VALUE;
    HANDLE Claim = nullptr; // see ClaimName
    const TDeviceDriver* Driver = nullptr;
    DCB Found{};   // as the open found it, put back at close
    DCB Current{}; // as the driver holds it now
    OVERLAPPED WriteOverlapped{};
    // ReadSome's read, WriteSome's write (its bytes kept until it completes),
    // and the wait for input behind WaitHandle.
    OVERLAPPED SomeRead{};
    OVERLAPPED SomeWrite{};
    std::string SomeWriteData;
    bool SomeWritePending = false;
    mutable OVERLAPPED InputEvent{};
    mutable DWORD InputMask = 0;
    mutable bool InputPending = false;
    TTimeouts Timeouts = TTimeouts::Unset;
    int LineError = 0;
    bool SevenBits = false;
    bool Dead = false;
    // The outputs as last set, which Windows does not read back.
    bool Rts = false;
    bool Dtr = false;
    // Each error ClearCommError reported, counted once a report.
    mutable TLineCounters Seen;

    TImpl() = default;
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    ~TImpl()
    {
        if (Handle != INVALID_HANDLE_VALUE) {
            // What is still outstanding ends here, into our own records.
            ::CancelIo(Handle);
            DWORD Ignored = 0;
            if (SomeWritePending)
                ::GetOverlappedResult(Handle, &SomeWrite, &Ignored, TRUE);
            if (InputPending)
                ::GetOverlappedResult(Handle, &InputEvent, &Ignored, TRUE);
            ::PurgeComm(Handle, PURGE_TXABORT | PURGE_TXCLEAR);
            Driver->SetState(Handle, Found);
            ::CloseHandle(Handle);
        }
        for (HANDLE Object :
             {WriteOverlapped.hEvent, SomeRead.hEvent, SomeWrite.hEvent, InputEvent.hEvent, Claim})
            if (Object != nullptr)
                ::CloseHandle(Object);
    }

    // With 7 data bits on the line the eighth bit is never set: a driver that
    // passes one on (Wine's over a pseudo-terminal) must not make it up.
    void Strip(std::uint8_t* Data, DWORD Count) const
    {
        if (SevenBits)
            std::for_each(Data, Data + Count, [](std::uint8_t& B) { B &= 0x7FU; });
    }

    void SetTimeouts(TTimeouts Wanted, DWORD IntervalMs = 0)
    {
        COMMTIMEOUTS T{};
        // Immediate: a read returns at once with what is waiting. Interval:
        // a read waits for its first byte as long as it takes, then ends after
        // the interval of quiet. Writes have no limit of the driver's.
        T.ReadIntervalTimeout = Wanted == TTimeouts::Immediate ? MAXDWORD : std::max<DWORD>(IntervalMs, 1);
        ::SetCommTimeouts(Handle, &T);
        Timeouts = Wanted;
    }

    // The driver's queues, and the errors it saw since last asked, counted.
    bool Status(COMSTAT& Stat) const
    {
        DWORD Errors = 0;
        if (::ClearCommError(Handle, &Errors, &Stat) == FALSE)
            return false;
        Seen.Frame += (Errors & CE_FRAME) != 0 ? 1 : 0;
        Seen.Parity += (Errors & CE_RXPARITY) != 0 ? 1 : 0;
        Seen.Overrun += (Errors & CE_OVERRUN) != 0 ? 1 : 0;
        Seen.Break += (Errors & CE_BREAK) != 0 ? 1 : 0;
        Seen.BufferOverrun += (Errors & CE_RXOVER) != 0 ? 1 : 0;
        return true;
    }

    // WriteSome's write, if still under way; false once it has completed.
    bool SomeWriteUnderWay()
    {
        if (!SomeWritePending)
            return false;
        DWORD Count = 0;
        if (::GetOverlappedResult(Handle, &SomeWrite, &Count, FALSE) == FALSE
            && ::GetLastError() == ERROR_IO_INCOMPLETE)
            return true;
        SomeWritePending = false;
        return false;
    }
};

namespace {

// The name of the claim an open makes on a device, for the session. Windows'
// own serial drivers refuse a second opener of a port; Wine lets one in
// whatever the share mode. The claim, a named object that lives as long as the
// handles on it, makes the design's no-sharing open hold between portbench's
// own ports wherever the driver does not enforce it (the same number in both
// fields, two copies of the program). A program that is not portbench is
// refused only by a driver that enforces it.
std::wstring ClaimName(const std::string& Path)
{
    std::wstring Name = L"Local\\portbench-port-";
    for (const char C : Path)
        Name += C == '\\' ? L'_' : static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(C)));
    return Name;
}

TOpenResult OpenFailure(DWORD Error)
{
    TOpenResult Why;
    switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME: Why = TOpenResult::Of(TOpenError::Absent, ENOENT); break;
    // A COM port that another program has open: no sharing was asked, so
    // Windows says access denied, and Wine a sharing violation.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: Why = TOpenResult::Of(TOpenError::HeldExclusively, EBUSY); break;
    default: Why = TOpenResult::Of(TOpenError::Driver, EIO); break;
    }
    Why.NativeError = Error;
    return Why;
}

TParity ParityOf(BYTE Parity)
{
    switch (Parity) {
    case ODDPARITY: return TParity::Odd;
    case EVENPARITY: return TParity::Even;
    case MARKPARITY: return TParity::Mark;
    case SPACEPARITY: return TParity::Space;
    default: return TParity::None;
    }
}

TLineSettings SettingsOf(const DCB& Dcb)
{
    TLineSettings Settings;
    Settings.BaudRate = static_cast<int>(Dcb.BaudRate);
    Settings.ByteSize = Dcb.ByteSize;
    Settings.Parity = ParityOf(Dcb.Parity);
    Settings.StopBits = Dcb.StopBits == TWOSTOPBITS ? TStopBits::Two : TStopBits::One;
    if (Dcb.fOutX != FALSE || Dcb.fInX != FALSE)
        Settings.Flow = TFlow::XonXoff;
    else if (Dcb.fOutxCtsFlow != FALSE)
        Settings.Flow = TFlow::RtsCts;
    else
        Settings.Flow = TFlow::None;
    return Settings;
}

BYTE DcbParity(TParity Parity)
{
    switch (Parity) {
    case TParity::Odd: return ODDPARITY;
    case TParity::Even: return EVENPARITY;
    case TParity::Mark: return MARKPARITY;
    case TParity::Space: return SPACEPARITY;
    case TParity::None: break;
    }
    return NOPARITY;
}

void SetFlow(DCB& Dcb, TFlow Flow)
{
    if (Flow == TFlow::AsFound)
        return;
    const bool Hardware = Flow == TFlow::RtsCts;
    const bool Software = Flow == TFlow::XonXoff;
    Dcb.fOutxCtsFlow = Hardware ? TRUE : FALSE;
    Dcb.fRtsControl = Hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    Dcb.fOutxDsrFlow = FALSE;
    Dcb.fDtrControl = DTR_CONTROL_ENABLE;
    Dcb.fOutX = Software ? TRUE : FALSE;
    Dcb.fInX = Software ? TRUE : FALSE;
}

} // namespace

TLocalDevice::TLocalDevice(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TLocalDevice::~TLocalDevice() = default;

std::vector<std::string> SystemLockFolders() { return {}; }

HANDLE CommHandle(const TLocalDevice& Device) { return Device.Platform().Handle; }

void SetReadInterval(TLocalDevice& Device, int Milliseconds)
{
    Device.Platform().SetTimeouts(TLocalDevice::TImpl::TTimeouts::Interval, static_cast<DWORD>(Milliseconds));
}

void StripEighthBit(const TLocalDevice& Device, std::uint8_t* Data, DWORD Count)
{
    Device.Platform().Strip(Data, Count);
}

std::unique_ptr<TLocalDevice> TLocalDevice::Open(const std::string& Path, TOpenResult& Why,
                                                 const TDeviceDriver& Driver,
                                                 const std::vector<std::string>& /*LockFolders*/)
{
    Why = {};
    if (Path.empty()) {
        Why = TOpenResult::Of(TOpenError::Nowhere);
        return nullptr;
    }
    auto Impl = std::make_unique<TImpl>();
    Impl->Driver = &Driver;
    Impl->Claim = ::CreateMutexW(nullptr, FALSE, ClaimName(Path).c_str());
    if (Impl->Claim == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        Why = TOpenResult::Of(TOpenError::HeldExclusively, EBUSY);
        Why.NativeError = ::GetLastError();
        return nullptr;
    }
    Impl->Handle = ::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
    if (Impl->Handle == INVALID_HANDLE_VALUE) {
        Why = OpenFailure(::GetLastError());
        return nullptr;
    }
    // Not a serial port at all (a file, a console): it has no line settings.
    if (::GetFileType(Impl->Handle) != FILE_TYPE_CHAR || !Driver.GetState(Impl->Handle, Impl->Found)) {
        Why = TOpenResult::Of(TOpenError::NotSerialDevice);
        return nullptr;
    }
    Impl->Current = Impl->Found;
    ::SetupComm(Impl->Handle, 1026, 255);
    ::PurgeComm(Impl->Handle, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    for (OVERLAPPED* O : {&Impl->WriteOverlapped, &Impl->SomeRead, &Impl->SomeWrite, &Impl->InputEvent}) {
        O->hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (O->hEvent == nullptr) {
            Why = TOpenResult::Of(TOpenError::Driver, ENOMEM);
            Why.NativeError = ::GetLastError();
            return nullptr;
        }
    }
    Impl->Rts = Impl->Found.fRtsControl != RTS_CONTROL_DISABLE;
    Impl->Dtr = Impl->Found.fDtrControl != DTR_CONTROL_DISABLE;
    return std::unique_ptr<TLocalDevice>(new TLocalDevice(std::move(Impl)));
}

TLineSettings TLocalDevice::GetCommState() const
{
    DCB Dcb = FImpl->Current;
    FImpl->Driver->GetState(FImpl->Handle, Dcb);
    return SettingsOf(Dcb);
}

bool TLocalDevice::SetCommState(const TLineSettings& Settings)
{
    DCB Dcb = FImpl->Current;
    Dcb.BaudRate = static_cast<DWORD>(Settings.BaudRate);
    Dcb.ByteSize = static_cast<BYTE>(Settings.ByteSize);
    Dcb.Parity = DcbParity(Settings.Parity);
    Dcb.fParity = Settings.Parity == TParity::None ? FALSE : TRUE;
    Dcb.StopBits = Settings.StopBits == TStopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
    SetFlow(Dcb, Settings.Flow);
    const bool Taken = FImpl->Driver->SetState(FImpl->Handle, Dcb);
    FImpl->LineError = Taken ? 0 : EINVAL;
    FImpl->Driver->GetState(FImpl->Handle, FImpl->Current);
    FImpl->SevenBits = FImpl->Current.ByteSize == 7;
    return Taken;
}

int TLocalDevice::LineError() const { return FImpl->LineError; }

std::uint32_t TLocalDevice::Write(const std::string& Data)
{
    if (Data.empty())
        return 0;
    // The wire time of the data at the current rate, and a second more: a
    // line held back by flow control, or gone, does not hold the window.
    const auto WireMs = static_cast<DWORD>(
        std::chrono::ceil<std::chrono::milliseconds>(WireTime(Data.size(), SettingsOf(FImpl->Current)))
            .count());
    OVERLAPPED& Write = FImpl->WriteOverlapped;
    ::ResetEvent(Write.hEvent);
    DWORD Count = 0;
    if (::WriteFile(FImpl->Handle, Data.data(), static_cast<DWORD>(Data.size()), &Count, &Write) != FALSE)
        return Count;
    if (::GetLastError() != ERROR_IO_PENDING)
        return 0;
    if (::WaitForSingleObject(Write.hEvent, WireMs + 1000) != WAIT_OBJECT_0) {
        // Given up: what is still queued is discarded, the count is what went.
        // The write alone: the read outstanding beside it stays.
        ::CancelIoEx(FImpl->Handle, &Write);
        ::PurgeComm(FImpl->Handle, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    ::GetOverlappedResult(FImpl->Handle, &Write, &Count, TRUE);
    return Count;
}

long TLocalDevice::ReadSome(std::uint8_t* Buffer, std::size_t Size)
{
    TImpl& D = *FImpl;
    if (D.Dead)
        return -1;
    // Only what the driver holds is asked for, so the read completes at once
    // whatever the time-outs say (Wine's reads of a pseudo-terminal wait for
    // their first byte even where the time-outs say to return at once).
    COMSTAT Stat{};
    if (!D.Status(Stat)) {
        D.Dead = true;
        return -1;
    }
    const auto Asked = static_cast<DWORD>(std::min<std::size_t>(Size, Stat.cbInQue));
    if (Asked == 0)
        return 0;
    if (D.Timeouts != TImpl::TTimeouts::Immediate)
        D.SetTimeouts(TImpl::TTimeouts::Immediate);
    ::ResetEvent(D.SomeRead.hEvent);
    DWORD Count = 0;
    if (::ReadFile(D.Handle, Buffer, Asked, &Count, &D.SomeRead) == FALSE
        && (::GetLastError() != ERROR_IO_PENDING
            || ::GetOverlappedResult(D.Handle, &D.SomeRead, &Count, TRUE) == FALSE)) {
        D.Dead = true;
        return -1;
    }
    D.Strip(Buffer, Count);
    return static_cast<long>(Count);
}

long TLocalDevice::WriteSome(const std::uint8_t* Data, std::size_t Size)
{
    TImpl& D = *FImpl;
    if (D.Dead)
        return -1;
    // One write of ours at a time: while it is under way the queue is full.
    if (Size == 0 || D.SomeWriteUnderWay())
        return 0;
    D.SomeWriteData.assign(reinterpret_cast<const char*>(Data), std::min<std::size_t>(Size, 4096));
    ::ResetEvent(D.SomeWrite.hEvent);
    DWORD Count = 0;
    if (::WriteFile(D.Handle, D.SomeWriteData.data(), static_cast<DWORD>(D.SomeWriteData.size()), &Count,
                    &D.SomeWrite)
        != FALSE)
        return static_cast<long>(Count);
    if (::GetLastError() != ERROR_IO_PENDING) {
        D.Dead = true;
        return -1;
    }
    // The driver has them: they go out as the line allows.
    D.SomeWritePending = true;
    return static_cast<long>(D.SomeWriteData.size());
}

std::size_t TLocalDevice::OutputQueued() const
{
    TImpl& D = *FImpl;
    COMSTAT Stat{};
    const std::size_t Queued = D.Status(Stat) ? Stat.cbOutQue : 0;
    return std::max(Queued, D.SomeWriteUnderWay() ? D.SomeWriteData.size() : std::size_t{0});
}

bool TLocalDevice::WaitUntilSent(std::chrono::milliseconds Limit)
{
    const ULONGLONG Until
        = ::GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(Limit.count(), 0));
    while (OutputQueued() > 0) {
        if (::GetTickCount64() >= Until)
            return false;
        ::Sleep(1);
    }
    return true;
}

base::TWaitHandle TLocalDevice::WaitHandle() const
{
    TImpl& D = *FImpl;
    // A wait that completed is put outstanding again, which resets the event;
    // input already waiting sets it at once, as no event would tell of it.
    DWORD Ignored = 0;
    if (D.InputPending
        && (::GetOverlappedResult(D.Handle, &D.InputEvent, &Ignored, FALSE) != FALSE
            || ::GetLastError() != ERROR_IO_INCOMPLETE))
        D.InputPending = false;
    if (!D.InputPending && !D.Dead) {
        ::SetCommMask(D.Handle, EV_RXCHAR | EV_ERR | EV_BREAK | EV_CTS | EV_DSR | EV_RLSD | EV_RING);
        if (::WaitCommEvent(D.Handle, &D.InputMask, &D.InputEvent) != FALSE)
            ::SetEvent(D.InputEvent.hEvent);
        else if (::GetLastError() == ERROR_IO_PENDING)
            D.InputPending = true;
        else
            ::SetEvent(D.InputEvent.hEvent); // the device went away: the reader is to find out
        COMSTAT Stat{};
        if (D.Status(Stat) && Stat.cbInQue > 0)
            ::SetEvent(D.InputEvent.hEvent);
    }
    return reinterpret_cast<base::TWaitHandle>(D.InputEvent.hEvent);
}

bool TLocalDevice::Gone() const { return FImpl->Dead; }

bool TLocalDevice::GetModemLines(TModemLines& Lines) const
{
    DWORD Status = 0;
    if (::GetCommModemStatus(FImpl->Handle, &Status) == FALSE)
        return false;
    Lines.Rts = FImpl->Rts;
    Lines.Dtr = FImpl->Dtr;
    Lines.Loop = false;
    Lines.Cts = (Status & MS_CTS_ON) != 0;
    Lines.Dsr = (Status & MS_DSR_ON) != 0;
    Lines.Dcd = (Status & MS_RLSD_ON) != 0;
    Lines.Ri = (Status & MS_RING_ON) != 0;
    return true;
}

bool TLocalDevice::SetModemLines(const TModemLines& Lines)
{
    // Windows has no call for the UART's own loopback.
    if (Lines.Loop)
        return false;
    TImpl& D = *FImpl;
    if (::EscapeCommFunction(D.Handle, Lines.Rts ? SETRTS : CLRRTS) == FALSE
        || ::EscapeCommFunction(D.Handle, Lines.Dtr ? SETDTR : CLRDTR) == FALSE)
        return false;
    D.Rts = Lines.Rts;
    D.Dtr = Lines.Dtr;
    return true;
}

bool TLocalDevice::SetBreak(bool On)
{
    return (On ? ::SetCommBreak(FImpl->Handle) : ::ClearCommBreak(FImpl->Handle)) != FALSE;
}

bool TLocalDevice::GetCounters(TLineCounters& Counters) const
{
    COMSTAT Stat{};
    if (!FImpl->Status(Stat))
        return false;
    Counters = FImpl->Seen;
    return true;
}

bool TLocalDevice::GetFlowSigns(TFlowSigns& Signs) const
{
    // Windows counts neither CTS changes nor bytes sent; it tells why the sender waits.
    COMSTAT Stat{};
    if (!FImpl->Status(Stat))
        return false;
    Signs = {};
    Signs.CtsHold = Stat.fCtsHold != 0;
    Signs.XoffHold = Stat.fXoffHold != 0;
    Signs.XoffSent = Stat.fXoffSent != 0;
    return true;
}

} // namespace serial
