// The comm handle itself (see SerialDevice.h for the contract): CreateFile on
// the COM device with no sharing and FILE_FLAG_OVERLAPPED, the line in a DCB,
// a read that ends after the read-interval time-out of quiet, and overlapped
// reads and writes completed by GetOverlappedResult. No thread: the port
// object tests the read from its poll timer.

#include "SerialDevice.h"

#include "LineFormat.h"
#include "WireFormat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace serial {

// The device's state. Buffer and Record of the outstanding read are the
// caller's; the OVERLAPPED and its event are ours, and live as long as the
// device so that a read outstanding when it closes is cancelled into them.
struct TSerialDevice::TImpl {
    HANDLE Handle = INVALID_HANDLE_VALUE;
    HANDLE Claim = nullptr; // see ClaimName
    const TDeviceDriver* Driver = nullptr;
    DCB Found{};   // as the open found it, put back at close
    DCB Current{}; // as the driver holds it now
    OVERLAPPED ReadOverlapped{};
    OVERLAPPED WriteOverlapped{};
    TOverlapped* Record = nullptr;
    std::uint8_t* Buffer = nullptr;
    int LineError = 0;
    bool SevenBits = false;

    TImpl() = default;
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    ~TImpl()
    {
        if (Handle != INVALID_HANDLE_VALUE) {
            // A read still outstanding ends here, into our own records.
            ::CancelIo(Handle);
            DWORD Ignored = 0;
            if (Record != nullptr && Record->Status == TOverlapped::TStatus::Pending)
                ::GetOverlappedResult(Handle, &ReadOverlapped, &Ignored, TRUE);
            ::PurgeComm(Handle, PURGE_TXABORT | PURGE_TXCLEAR);
            Driver->SetState(Handle, Found);
            ::CloseHandle(Handle);
        }
        for (HANDLE Object : {ReadOverlapped.hEvent, WriteOverlapped.hEvent, Claim})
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
    switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME: return TOpenResult::Of(TOpenError::Absent, ENOENT);
    // A COM port that another program has open: no sharing was asked, so
    // Windows says access denied, and Wine a sharing violation.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return TOpenResult::Of(TOpenError::HeldExclusively, EBUSY);
    default: return TOpenResult::Of(TOpenError::Driver, EIO);
    }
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

TSerialDevice::TSerialDevice(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TSerialDevice::~TSerialDevice() = default;

std::unique_ptr<TSerialDevice> TSerialDevice::Open(const std::string& Path, TOpenResult& Why,
                                                   const TDeviceDriver& Driver)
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
    Impl->ReadOverlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Impl->WriteOverlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (Impl->ReadOverlapped.hEvent == nullptr || Impl->WriteOverlapped.hEvent == nullptr) {
        Why = TOpenResult::Of(TOpenError::Driver, ENOMEM);
        return nullptr;
    }
    return std::unique_ptr<TSerialDevice>(new TSerialDevice(std::move(Impl)));
}

void TSerialDevice::SetReadIntervalTimeout(int Milliseconds)
{
    // Totals of 0: a read waits for its first byte as long as it takes, then
    // ends after the interval of quiet; writes have no limit of the driver's.
    COMMTIMEOUTS Timeouts{};
    Timeouts.ReadIntervalTimeout = static_cast<DWORD>(std::max(Milliseconds, 1));
    ::SetCommTimeouts(FImpl->Handle, &Timeouts);
}

TLineSettings TSerialDevice::GetCommState() const
{
    DCB Dcb = FImpl->Current;
    FImpl->Driver->GetState(FImpl->Handle, Dcb);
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

bool TSerialDevice::SetCommState(const TLineSettings& Settings)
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

std::string TSerialDevice::TakeLine(const TLineSettings& Settings)
{
    SetCommState(Settings);
    return LineNotTaken(Settings, GetCommState());
}

int TSerialDevice::LineError() const { return FImpl->LineError; }

TReadStart TSerialDevice::ReadFile(std::uint8_t* Buffer, std::uint32_t Size, std::uint32_t& BytesRead,
                                   TOverlapped& Overlapped)
{
    BytesRead = 0;
    FImpl->Record = &Overlapped;
    FImpl->Buffer = Buffer;
    ::ResetEvent(FImpl->ReadOverlapped.hEvent);
    DWORD Count = 0;
    if (::ReadFile(FImpl->Handle, Buffer, Size, &Count, &FImpl->ReadOverlapped) != FALSE) {
        FImpl->Strip(Buffer, Count);
        BytesRead = Count;
        Overlapped.Status = TOverlapped::TStatus::Completed;
        Overlapped.Transferred = Count;
        return TReadStart::Completed;
    }
    if (::GetLastError() == ERROR_IO_PENDING) {
        Overlapped.Status = TOverlapped::TStatus::Pending;
        return TReadStart::Pending;
    }
    Overlapped.Status = TOverlapped::TStatus::Failed;
    return TReadStart::Failed;
}

bool TSerialDevice::GetOverlappedResult(TOverlapped& Overlapped, std::uint32_t& BytesRead)
{
    if (Overlapped.Status != TOverlapped::TStatus::Pending)
        return false;
    DWORD Count = 0;
    if (::GetOverlappedResult(FImpl->Handle, &FImpl->ReadOverlapped, &Count, FALSE) == FALSE) {
        if (::GetLastError() != ERROR_IO_INCOMPLETE)
            Overlapped.Status = TOverlapped::TStatus::Failed;
        return false;
    }
    // A read that ends with nothing in it was ended by the device going away.
    if (Count == 0) {
        Overlapped.Status = TOverlapped::TStatus::Failed;
        return false;
    }
    FImpl->Strip(FImpl->Buffer, Count);
    BytesRead = Count;
    Overlapped.Status = TOverlapped::TStatus::Completed;
    Overlapped.Transferred = Count;
    return true;
}

std::uint32_t TSerialDevice::Write(const std::string& Data)
{
    if (Data.empty())
        return 0;
    // The wire time of the data at the current rate, and a second more: a
    // line held back by flow control, or gone, does not hold the window.
    const DWORD Rate = std::max<DWORD>(FImpl->Current.BaudRate, 1);
    const auto WireMs
        = static_cast<DWORD>(static_cast<unsigned long long>(Data.size()) * 10ULL * 1000ULL / Rate);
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

} // namespace serial
