// Whether a device that came back under a port's name is the adapter that
// went: on both platforms, from the identity the inventory read.

#include "SameAdapter.h"

#include "InventoryText.h"
#include "PortChoice.h"
#include "base/Exceptions.h"

namespace portnames {

bool SameAdapter(const TDeviceInfo& Before, const TDeviceInfo& Now)
{
    if (Before.VendorId.empty())
        return true;
    return Now.VendorId == Before.VendorId && Now.ProductId == Before.ProductId && Now.Serial == Before.Serial
        && Now.Manufacturer == Before.Manufacturer && Now.Product == Before.Product;
}

std::optional<TDeviceInfo> UsbAdapterAt(const TPortInventory& Inventory, const std::string& Path)
{
    std::optional<TDeviceInfo> D = Inventory.DeviceAt(Path);
    return D && !D->VendorId.empty() ? D : std::nullopt;
}

TPortBack PortBack(const std::string& Given, const std::optional<TDeviceInfo>& Before,
                   const std::string& Name)
{
    TPortBack Back;
    TPortChoice Choice;
    try {
        Choice = PortChoiceOf(Given);
    } catch (const base::EError&) {
        return Back; // a route that leads nowhere yet
    }
    // Until the name leads to a device again, nothing is read: a look at the
    // adapters scans the machine's processes, too much for every 50 ms.
    if (!TPortInventory::MayBeThere(Choice.Path))
        return Back;
    if (Before) {
        const std::optional<TDeviceInfo> Found = TPortInventory(SystemRoots()).DeviceAt(Choice.Path);
        if (!Found)
            return Back;
        if (!SameAdapter(*Before, *Found)) {
            Back.Other = Name + " came back as another adapter: " + DeviceSummary(*Found) + ", not "
                       + DeviceSummary(*Before);
            return Back;
        }
    }
    Back.Port = Choice;
    return Back;
}

} // namespace portnames
