// Whether a device that came back under a port's name is the adapter that
// went: on both platforms, from the identity the inventory read.

#include "PortInventory.h"

namespace portnames {

bool SameAdapter(const TDeviceInfo& Before, const TDeviceInfo& Now)
{
    if (Before.VendorId.empty())
        return true;
    return Now.VendorId == Before.VendorId && Now.ProductId == Before.ProductId && Now.Serial == Before.Serial
        && Now.Manufacturer == Before.Manufacturer && Now.Product == Before.Product;
}

} // namespace portnames
