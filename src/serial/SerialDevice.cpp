// What the platforms' serial devices share.

#include "SerialDevice.h"

#include "LineFormat.h"

namespace serial {

std::string TSerialDevice::TakeLine(const TLineSettings& Settings)
{
    SetCommState(Settings);
    return LineNotTaken(Settings, GetCommState());
}

} // namespace serial
