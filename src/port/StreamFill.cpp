#include "StreamFill.h"

TStreamFill::TStreamFill(serial::TSerialDevice& Device, std::chrono::milliseconds Interval)
    : FDevice(Device), FInterval(Interval)
{
}

bool TStreamFill::Begin(std::uint8_t* Buffer, std::uint32_t Size)
{
    FTransferred = 0;
    if (FDevice.Gone() || Size == 0) {
        End(TStatus::Failed);
        return false;
    }
    FBuffer = Buffer;
    FSize = Size;
    FStatus = TStatus::Pending;
    return true;
}

TStreamFill::TStatus TStreamFill::Advance()
{
    if (FStatus != TStatus::Pending)
        return FStatus;
    while (FTransferred < FSize) {
        const long N = FDevice.ReadSome(FBuffer + FTransferred, FSize - FTransferred);
        if (N < 0) {
            // Bytes that came before the device went are still delivered.
            End(FTransferred > 0 ? TStatus::Completed : TStatus::Failed);
            return FStatus;
        }
        if (N == 0)
            break;
        FTransferred += static_cast<std::uint32_t>(N);
        FLatestByte = TClock::now();
    }
    if (FTransferred == FSize || (FTransferred > 0 && TClock::now() - FLatestByte >= FInterval))
        End(TStatus::Completed);
    return FStatus;
}

void TStreamFill::End(TStatus Ended)
{
    FStatus = Ended;
    FBuffer = nullptr;
}

std::optional<std::chrono::milliseconds> TStreamFill::QuietLeft() const
{
    if (FStatus != TStatus::Pending || FTransferred == 0)
        return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(FInterval - (TClock::now() - FLatestByte));
}
