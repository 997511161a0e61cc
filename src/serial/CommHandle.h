#pragma once
// The comm handle under a device, for the Windows pieces built on top of it
// (the port object's overlapped read). Windows only.

#include "LocalDevice.h"

#include <windows.h>

namespace serial {

[[nodiscard]] HANDLE CommHandle(const TLocalDevice& Device);
// Reads that end after Milliseconds of quiet following their first byte
// (totals 0: the first byte is waited for as long as it takes). ReadSome
// sets its own time-outs again: the two are not to be mixed.
void SetReadInterval(TLocalDevice& Device, int Milliseconds);
// Clears the eighth bit of Count bytes where the line has 7 data bits.
void StripEighthBit(const TLocalDevice& Device, std::uint8_t* Data, DWORD Count);

} // namespace serial
