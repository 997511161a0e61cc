// The ports subcommand, on both platforms: the COM numbers of this machine
// and the devices they lead to, from the port inventory, in words or JSON.

#include "PortsCommand.h"

#include "RefusalJson.h"
#include "TermText.h"
#include "portnames/InventoryText.h"
#include "portnames/PortInventory.h"
#include "portnames/PortText.h"

#include <cstdio>

namespace {

std::string Json(bool Value) { return Value ? "true" : "false"; }

std::string OpenBy(const portnames::TDeviceInfo& D)
{
    std::string Text;
    for (const serial::TOpener& O : D.OpenBy)
        Text += (Text.empty() ? "" : ", ") + std::string("{") + OpenerJsonFields(O) + "}";
    return Text;
}

std::string DeviceJson(const portnames::TDeviceInfo& D)
{
    return "{\"name\": " + JsonString(D.Name) + ", \"path\": " + JsonString(D.Path)
         + ", \"driver\": " + JsonString(D.Driver) + ", \"by_id\": " + JsonString(D.ById)
         + ", \"vendor_id\": " + JsonString(D.VendorId) + ", \"product_id\": " + JsonString(D.ProductId)
         + ", \"manufacturer\": " + JsonString(D.Manufacturer) + ", \"product\": " + JsonString(D.Product)
         + ", \"serial\": " + JsonString(D.Serial) + ", \"present\": " + Json(D.Present)
         + ", \"busy\": " + Json(D.LockedBy > 0) + ", \"locked_by\": " + std::to_string(D.LockedBy)
         + ", \"locked_by_name\": " + JsonString(D.LockedByName) + ", \"openable\": " + Json(D.Openable)
         + ", \"group\": " + JsonString(D.Group) + ", \"open_by\": [" + OpenBy(D) + "]}";
}

} // namespace

int ListPorts(bool AsJson)
{
    const portnames::TPortInventory Inventory(portnames::SystemRoots());
    const auto Free = Inventory.Unnumbered();
    if (AsJson) {
        std::string Out = "{\"ports\": [";
        bool First = true;
        for (const portnames::TComEntry& C : Inventory.ComPorts()) {
            Out += std::string(First ? "" : ",") + "\n  {\"com\": " + std::to_string(C.Number)
                 + ", \"leads\": " + JsonString(C.Route.Path) + ", \"link\": " + JsonString(C.Target)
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
        Out += "]}\n";
        std::fwrite(Out.data(), 1, Out.size(), stdout);
        return 0;
    }
    // Whether the override is in force, and why, for both the empty listing and the links.
    const std::string Note = portnames::OverrideNote(Inventory.Roots().Routes);
    if (Inventory.ComPorts().empty()) {
        SayLine(stdout, Note.empty() ? "No COM number leads anywhere on this machine."
                                     : "No COM number leads anywhere: " + Note + ".");
    }
    for (const portnames::TComEntry& C : Inventory.ComPorts()) {
        // Each part escaped by itself, so that the layout's own line breaks stay.
        std::string Line = "COM" + std::to_string(C.Number) + "  ";
        if (!C.Target.empty())
            Line += TerminalText(C.Route.Path) + " -> " + TerminalText(C.Target) + "\n      ";
        Line += C.Dangling ? std::string("dangling: the link leads nowhere")
                           : TerminalText(portnames::DeviceSummary(C.Device));
        if (!C.Dangling && !C.Device.ById.empty() && C.Device.ById != C.Target)
            Line += "\n      stable name: " + TerminalText(C.Device.ById);
        std::printf("%s\n", Line.c_str());
    }
    if (!Free.empty()) {
        // While the override is in force a link made now would not be used: none is suggested.
        const bool Overridden = !Note.empty();
        std::printf("\nSerial devices without a COM number%s:\n",
                    Overridden ? " (PORTBENCH_PORTS is set: no link made now would be used)" : "");
        for (const portnames::TDeviceInfo& D : Free) {
            std::printf("  %s\n", TerminalText(portnames::DeviceSummary(D)).c_str());
            if (!Overridden)
                std::printf("    give it one: portbench-cli link N %s\n",
                            TerminalText(D.ById.empty() ? D.Path : D.ById).c_str());
        }
    }
    return 0;
}
