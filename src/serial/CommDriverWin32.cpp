#include "CommDriver.h"

#include "LocalDevice.h"

namespace serial {

bool TCommDriver::GetState(HANDLE Handle, DCB& Dcb) const
{
    Dcb.DCBlength = sizeof(DCB);
    return ::GetCommState(Handle, &Dcb) != FALSE;
}

bool TCommDriver::SetState(HANDLE Handle, const DCB& Dcb) const
{
    DCB Copy = Dcb; // SetCommState takes a pointer to a record it does not change
    return ::SetCommState(Handle, &Copy) != FALSE;
}

const TCommDriver& SystemCommDriver()
{
    static const TCommDriver Driver;
    return Driver;
}

const TDeviceDriver& SystemDriver() { return SystemCommDriver(); }

} // namespace serial
