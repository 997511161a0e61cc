// Whether a device that came back under a port's name is the adapter that
// went: on both platforms, from the identity the inventory read.

#include "SameAdapter.h"

#include "InventoryText.h"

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

std::string OtherAdapterText(const TPortInventory& Now, const std::optional<TDeviceInfo>& Before,
                             const std::string& Path, const std::string& Name, bool& Present)
{
    Present = true;
    if (!Before)
        return {};
    const std::optional<TDeviceInfo> Found = Now.DeviceAt(Path);
    if (!Found) {
        Present = false;
        return {};
    }
    if (SameAdapter(*Before, *Found))
        return {};
    return Name + " came back as another adapter: " + DeviceSummary(*Found) + ", not "
         + DeviceSummary(*Before);
}

} // namespace portnames
