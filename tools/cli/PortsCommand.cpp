/*
 * Lists the COM numbers and serial devices of the machine, and makes or removes the symlink that
 * gives a device its number. Nothing is kept between calls: each command looks at the system
 * afresh, and its result is the exit status, 0 when done or 1 through Fail, which puts the reason
 * on standard error. LinkPort and UnlinkPort find the link through UserLink, change it only where
 * a symlink or nothing stands, and end a change with NoteRoute, since an override can send the
 * number elsewhere than the link just changed.
 */
#include "PortsCommand.h"

#include "portnames/PortInventory.h"
#include "portnames/PortNames.h"
#include "portnames/PortText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives Text as a quoted JSON string. Bytes from 0x80 up go through as they are, so UTF-8 text
// stays UTF-8.
std::string Json(const std::string& Text)
{
    std::string Out = "\"";
    for (const char C : Text) {
        // Where char is signed, the byte 0xC3 would be -61 and pass the test for control
        // characters below; as unsigned it is 195.
        const auto B = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (B < 0x20) {
            char Escaped[8];
            std::snprintf(Escaped, sizeof Escaped, "\\u%04x", B);
            Out += Escaped;
        } else {
            Out += C;
        }
    }
    return Out + "\"";
}

// A bare string literal passed to Json would land here, as a pointer converts to bool before it
// converts to std::string; wrap it in std::string first.
std::string Json(bool Value) { return Value ? "true" : "false"; }

// One flat object. "busy" is not stored but derived from the lock holder's process number: above 0
// means locked.
std::string DeviceJson(const portnames::TDeviceInfo& D)
{
    return "{\"name\": " + Json(D.Name) + ", \"path\": " + Json(D.Path) + ", \"driver\": " + Json(D.Driver)
         + ", \"by_id\": " + Json(D.ById) + ", \"vendor_id\": " + Json(D.VendorId)
         + ", \"product_id\": " + Json(D.ProductId) + ", \"manufacturer\": " + Json(D.Manufacturer)
         + ", \"product\": " + Json(D.Product) + ", \"serial\": " + Json(D.Serial)
         + ", \"present\": " + Json(D.Present) + ", \"busy\": " + Json(D.LockedBy > 0)
         + ", \"locked_by\": " + std::to_string(D.LockedBy) + ", \"locked_by_name\": " + Json(D.LockedByName)
         + ", \"openable\": " + Json(D.Openable) + ", \"group\": " + Json(D.Group) + "}";
}

// Returns the failure status so that a caller can report and leave in one statement.
int Fail(const std::string& Why)
{
    std::fprintf(stderr, "portbench-cli: %s\n", Why.c_str());
    return 1;
}

// Empty when there is no user folder; callers must test for that before they touch the file
// system.
std::string UserLink(unsigned Number)
{
    const std::string Folder = portnames::UserPortsFolder();
    return Folder.empty() ? std::string() : Folder + "/" + portnames::ComLinkName(Number);
}

// Where Connect goes for COM Number now, when that is not the user's link.
void NoteRoute(unsigned Number)
{
    // Read once, so that the note and the route it names come from the same folders.
    const portnames::TRouteFolders Folders = portnames::SystemRouteFolders();
    const std::string Note = portnames::OverrideNote(Folders);
    if (!Note.empty())
        std::fprintf(stderr, "note: %s; while it is set, COM%u opens %s\n", Note.c_str(), Number,
                     portnames::ComRoute(Number, Folders).Path.c_str());
}

} // namespace

int ListPorts(bool AsJson)
{
    const portnames::TPortInventory Inventory(portnames::SystemRoots());
    // Needed by both forms of output, JSON and plain text.
    const auto Free = Inventory.Unnumbered();
    if (AsJson) {
        std::string Out = "{\"ports\": [";
        bool First = true;
        for (const portnames::TComEntry& C : Inventory.ComPorts()) {
            // The comma goes before an entry, except the first, so no trailing comma can arise and
            // an empty list stays valid JSON. A dangling link has no device to describe, hence
            // null.
            Out += std::string(First ? "" : ",") + "\n  {\"com\": " + std::to_string(C.Number)
                 + ", \"leads\": " + Json(C.Route.Path) + ", \"link\": " + Json(C.Target)
                 + ", \"dangling\": " + Json(C.Dangling)
                 + ", \"device\": " + (C.Dangling ? std::string("null") : DeviceJson(C.Device)) + "}";
            First = false;
        }
        Out += "],\n \"unnumbered\": [";
        First = true;
        for (const portnames::TDeviceInfo& D : Free) {
            Out += std::string(First ? "" : ",") + "\n  " + DeviceJson(D);
            First = false;
        }
        std::printf("%s]}\n", Out.c_str());
        return 0;
    }
    // Not an end: devices that have no number yet may still follow below, and the status stays 0.
    if (Inventory.ComPorts().empty())
        std::printf("No COM number leads anywhere on this machine.\n");
    for (const portnames::TComEntry& C : Inventory.ComPorts()) {
        std::string Line = "COM" + std::to_string(C.Number) + "  ";
        // With a link, the route and its target take the first line and the device goes on an
        // indented second one; without, the device follows the number directly.
        if (!C.Target.empty())
            Line += C.Route.Path + " -> " + C.Target + "\n      ";
        Line += C.Dangling ? std::string("dangling: the link leads nowhere")
                           : portnames::DeviceSummary(C.Device);
        // Left out when the link already points at the stable name, which would only print it
        // twice.
        if (!C.Dangling && !C.Device.ById.empty() && C.Device.ById != C.Target)
            Line += "\n      stable name: " + C.Device.ById;
        std::printf("%s\n", Line.c_str());
    }
    if (!Free.empty()) {
        std::printf("\nSerial devices without a COM number:\n");
        // The suggested command prefers the by-id name and falls back to the device path where
        // there is none.
        for (const portnames::TDeviceInfo& D : Free)
            std::printf("  %s\n    give it one: portbench-cli link N %s\n",
                        portnames::DeviceSummary(D).c_str(), (D.ById.empty() ? D.Path : D.ById).c_str());
    }
    return 0;
}

// Checks everything before it writes: the device, the folder, then what stands at the link's
// place. Force lets it replace a link that leads elsewhere, but not a file or folder of that name.
int LinkPort(unsigned Number, const std::string& Device, bool Force)
{
    const portnames::TPortInventory Inventory(portnames::SystemRoots());
    if (!Inventory.IsSerialDevice(Device))
        return Fail(Device + " is not a serial device");
    // The stable by-id name survives re-plugging and reordering.
    std::string Target = Inventory.StableName(Device);
    // No other name was found, so the given text is used. It is made absolute because a symlink's
    // relative target is resolved from the link's own folder: ttyUSB0, given while in /dev, must
    // be stored as /dev/ttyUSB0.
    if (Target == Device)
        Target = fs::absolute(Device).lexically_normal().string();
    const std::string Link = UserLink(Number);
    if (Link.empty())
        return Fail("no home folder to keep the ports folder in");
    std::error_code E;
    fs::create_directories(fs::path(Link).parent_path(), E);
    if (E)
        return Fail("cannot make " + fs::path(Link).parent_path().string() + ": " + E.message());
    // Looks at the link itself and not through it, so a dangling link still counts as existing and
    // is not replaced without Force.
    const fs::file_status Existing = fs::symlink_status(Link, E);
    if (fs::exists(Existing)) {
        if (!fs::is_symlink(Existing))
            return Fail(Link + " is not a link; not replacing it");
        const std::string Old = fs::read_symlink(Link, E).string();
        // Compares the text of the two targets. Linking the same device again succeeds without a
        // write.
        if (Old == Target) {
            std::printf("COM%u already leads to %s\n", Number, Target.c_str());
            return 0;
        }
        if (!Force)
            return Fail("COM" + std::to_string(Number) + " leads to " + Old + "; --force replaces it");
    }
    // Made beside it and moved into place, so that COM<N> is never missing.
    const std::string Temporary = Link + ".new." + std::to_string(::getpid());
    ::unlink(Temporary.c_str());
    // symlink refuses a name that exists, hence the unlink before it, which clears a leftover of
    // the same process number.
    if (::symlink(Target.c_str(), Temporary.c_str()) != 0)
        return Fail("cannot write " + Temporary + ": " + std::strerror(errno));
    if (::rename(Temporary.c_str(), Link.c_str()) != 0) {
        // Saved because the unlink that follows can overwrite errno before the message is made.
        const int Error = errno;
        ::unlink(Temporary.c_str());
        return Fail("cannot write " + Link + ": " + std::strerror(Error));
    }
    std::printf("COM%u -> %s\n", Number, Target.c_str());
    NoteRoute(Number);
    return 0;
}

int UnlinkPort(unsigned Number)
{
    const std::string Link = UserLink(Number);
    std::error_code E;
    const fs::file_status Existing = fs::symlink_status(Link, E);
    // A dangling link passes this test, so it can be removed too. An empty Link, from a missing
    // user folder, ends here as well.
    if (Link.empty() || !fs::exists(Existing))
        return Fail("COM" + std::to_string(Number) + " has no link in " + portnames::UserPortsFolder());
    if (!fs::is_symlink(Existing))
        return Fail(Link + " is not a link; not removing it");
    // Removes the link alone; the device it leads to is not touched.
    if (::unlink(Link.c_str()) != 0)
        return Fail("cannot remove " + Link + ": " + std::strerror(errno));
    std::printf("COM%u unlinked\n", Number);
    NoteRoute(Number);
    return 0;
}
