#include "InventoryText.h"

#include "PortText.h"

namespace portnames {

namespace {

std::string Busy(const TDeviceInfo& D)
{
    return "busy, locked by " + (D.LockedByName.empty() ? std::string("process") : D.LockedByName) + " ("
         + std::to_string(D.LockedBy) + ")";
}

std::string NotOpenable(const TDeviceInfo& D)
{
    return "not openable by you" + (D.Group.empty() ? std::string() : "; join group " + D.Group);
}

} // namespace

std::string SystemUse(const TDeviceInfo& D)
{
    if (D.Console)
        return "the kernel's console";
    if (!D.Login.empty())
        return "a login prompt's, " + D.Login;
    return {};
}

std::string DeviceSummary(const TDeviceInfo& D)
{
    std::string Text = D.Path;
    if (!D.Product.empty() || !D.VendorId.empty()) {
        Text += " (";
        if (!D.Manufacturer.empty())
            Text += D.Manufacturer + " ";
        Text += D.Product.empty() ? std::string("USB device") : D.Product;
        if (!D.VendorId.empty())
            Text += ", " + D.VendorId + ":" + D.ProductId;
        if (!D.Serial.empty())
            Text += ", serial " + D.Serial;
        Text += ")";
    } else if (!D.Driver.empty()) {
        Text += " (" + D.Driver + ")";
    }
    if (!D.Present)
        Text += ": absent";
    else if (D.LockedBy > 0)
        Text += ": " + Busy(D);
    else if (!D.Openable)
        Text += ": " + NotOpenable(D);
    // ser2net and the like hold a port with no lock: busy in all but name.
    if (D.Present && !D.OpenBy.empty())
        Text += std::string(D.LockedBy > 0 || !D.Openable ? "; " : ": ") + "open in " + OpenersText(D.OpenBy);
    if (const std::string Use = SystemUse(D); !Use.empty())
        Text += " [" + Use + ": tests refuse it without --force]";
    return Text;
}

std::string DescribeCom(const TPortInventory& Inventory, unsigned Number)
{
    std::string Text = "COM" + std::to_string(Number) + ": ";
    const std::string Note = OverrideNote(Inventory.Roots().Routes);
    const std::string Tail = Note.empty() ? std::string() : "\n" + Note + ".";
    if (const TComEntry* Com = Inventory.Find(Number)) {
        // A default route has no link behind it, so Target is empty and the arrow is left out.
        if (Com->Target.empty())
            return Text + DeviceSummary(Com->Device) + Tail;
        Text += Com->Route.Path + " -> " + Com->Target;
        return Text + (Com->Dangling ? "\nThe link leads nowhere." : "\n" + DeviceSummary(Com->Device))
             + Tail;
    }
    // The inventory leaves out numbers whose path does not exist, so the route is asked again: a
    // default route for COM9 gives "COM9: /dev/ttyS8, absent".
    const TComRoute Route = ComRoute(Number, Inventory.Roots().Routes);
    Text += Route.Reason == TRouteReason::Nowhere ? std::string("no device") : Route.Path + ", absent";
    if (!Note.empty() || !TPortInventory::DevicesMayLackNumbers())
        return Text + Tail;
    const std::vector<TDeviceInfo> Free = Inventory.Unnumbered();
    if (Free.empty())
        return Text + "\nNo serial device without a COM number was found.";
    Text += "\nSerial devices without a COM number:";
    for (const TDeviceInfo& D : Free)
        Text += "\n  " + DeviceSummary(D);
    // Free is not empty here, as the return above took that case, so front() is valid.
    return Text + "\nGive one this number: portbench-cli link " + std::to_string(Number) + " "
         + Free.front().Path;
}

} // namespace portnames
