/*
 * Puts what the port inventory knows of a COM number or device into English. DescribeCom and
 * OverrideNote word the state for a reader, and OpenProblem gives one reason for a failed open.
 * The inventory's own findings come first; OpenProblem turns to TryOpen, which really opens the
 * device, only where they explain nothing. Wherever lock and access are both looked at, the lock
 * is tested first, so a device that is locked and also not openable reads as busy.
 */
#include "PortText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portnames {

namespace {

// Callers come here only with LockedBy above 0. A holder without a name still shows its number, as
// in "busy, locked by process (1234)".
std::string Busy(const TDeviceInfo& D)
{
    return "busy, locked by " + (D.LockedByName.empty() ? std::string("process") : D.LockedByName) + " ("
         + std::to_string(D.LockedBy) + ")";
}

std::string NotOpenable(const TDeviceInfo& D)
{
    return "not openable by you" + (D.Group.empty() ? std::string() : "; join group " + D.Group);
}

// What opening the device now says, where the inventory saw nothing wrong.
std::string TryOpen(const std::string& Path)
{
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0)
        return "no such device";
    // stat follows links, so a link is judged by its target. Regular files, folders and pipes are
    // turned away here, before anything is opened.
    if (!S_ISCHR(St.st_mode))
        return "not a terminal device";
    // O_NOCTTY keeps the port from becoming our controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier signal.
    const int Fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        // A terminal that another process put in exclusive mode answers EBUSY.
        if (errno == EBUSY)
            return "busy, opened exclusively by another program";
        if (errno == EACCES || errno == EPERM)
            return "permission denied";
        return std::strerror(errno);
    }
    // The finding is kept until after the close, so each outcome gives the descriptor back;
    // closing also drops the lock just taken as a test.
    std::string Problem;
    if (::isatty(Fd) == 0)
        Problem = "not a terminal device";
    else if (::flock(Fd, LOCK_EX | LOCK_NB) != 0)
        Problem = "busy, held by another program";
    ::close(Fd);
    return Problem.empty() ? "it opens now; it may have been busy a moment ago" : Problem;
}

} // namespace

// Builds path, identity and state in that order. A product or vendor id selects the USB form,
// otherwise a known driver is named: without a product name, ids 1a2b and 3c4d give "(USB device,
// 1a2b:3c4d)". At most one state follows, and a device that is present, unlocked and openable gets
// none.
std::string DeviceSummary(const TDeviceInfo& D)
{
    std::string Text = D.Path;
    if (!D.Product.empty() || !D.VendorId.empty()) {
        Text += " (";
        if (!D.Manufacturer.empty())
            Text += D.Manufacturer + " ";
        Text += D.Product.empty() ? std::string("USB device") : D.Product;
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
    return Text;
}

std::string OpenProblem(const TPortInventory& Inventory, unsigned Number)
{
    const std::string Com = "COM" + std::to_string(Number) + ": ";
    const TComEntry* Entry = Inventory.Find(Number);
    if (Entry == nullptr) {
        // The inventory lists nothing under this number, so its route is worked out from the same
        // folders and the path tried directly.
        const TComRoute Route = ComRoute(Number, Inventory.Roots().Routes);
        if (Route.Reason == TRouteReason::Nowhere)
            return Com + "leads nowhere (no com" + std::to_string(Number) + " link)";
        return Com + Route.Path + ": " + TryOpen(Route.Path);
    }
    const std::string Where = Com + Entry->Route.Path + (Entry->Target.empty() ? "" : " -> " + Entry->Target);
    if (Entry->Dangling)
        return Where + ": no such device";
    const TDeviceInfo& D = Entry->Device;
    if (D.LockedBy > 0)
        return Where + ": " + Busy(D);
    if (!D.Openable)
        return Where + ": " + NotOpenable(D);
    // The inventory found no obstacle, so the device is asked again now; its state may have
    // changed since the inventory was taken.
    return Where + ": " + TryOpen(D.Path);
}

std::string OverrideNote(const TRouteFolders& Folders)
{
    if (Folders.Override.empty())
        return {};
    return "PORTBENCH_PORTS=" + Folders.Override + " is set: COM numbers lead only to its links";
}

std::string DescribeCom(const TPortInventory& Inventory, unsigned Number)
{
    std::string Text = "COM" + std::to_string(Number) + ": ";
    const std::string Note = OverrideNote(Inventory.Roots().Routes);
    // Carries its own line break and full stop and is empty without an override, so the returns
    // below can append it unconditionally.
    const std::string Tail = Note.empty() ? std::string() : "\n" + Note + ".";
    if (const TComEntry* Com = Inventory.Find(Number)) {
        if (Com->Target.empty())
            return Text + DeviceSummary(Com->Device) + Tail;
        Text += Com->Route.Path + " -> " + Com->Target;
        return Text + (Com->Dangling ? "\nThe link leads nowhere." : "\n" + DeviceSummary(Com->Device))
             + Tail;
    }
    const TComRoute Route = ComRoute(Number, Inventory.Roots().Routes);
    Text += Route.Reason == TRouteReason::Nowhere ? std::string("no device") : Route.Path + ", absent";
    // Under an override the numbers lead only to that folder's links, so the offer to link a free
    // device is left out.
    if (!Note.empty())
        return Text + Tail;
    const std::vector<TDeviceInfo> Free = Inventory.Unnumbered();
    if (Free.empty())
        return Text + "\nNo serial device without a COM number was found.";
    Text += "\nSerial devices without a COM number:";
    for (const TDeviceInfo& D : Free)
        Text += "\n  " + DeviceSummary(D);
    // The empty list has returned above, so front() has an element; the first free device serves
    // as the example.
    return Text + "\nGive one this number: portbench-cli link " + std::to_string(Number) + " "
         + Free.front().Path;
}

} // namespace portnames
