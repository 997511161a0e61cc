// The ports subcommand, on both platforms: the COM numbers of this machine
// and the devices they lead to, from the port inventory, in words or JSON.

#include "PortsCommand.h"

#include "RefusalJson.h"
#include "TermText.h"
#include "netport/NetAddress.h"
#include "portnames/InventoryText.h"
#include "portnames/PortInventory.h"
#include "portnames/PortText.h"

#include <cstdio>
#include <optional>

namespace {

TJson DeviceJson(const portnames::TDeviceInfo& D)
{
    TJson OpenBy = TJson::array();
    for (const serial::TOpener& O : D.OpenBy)
        OpenBy.push_back(OpenerFields(O));
    return {{"name", D.Name},
            {"path", D.Path},
            {"driver", D.Driver},
            {"by_id", D.ById},
            {"vendor_id", D.VendorId},
            {"product_id", D.ProductId},
            {"manufacturer", D.Manufacturer},
            {"product", D.Product},
            {"serial", D.Serial},
            {"present", D.Present},
            {"busy", D.LockedBy > 0},
            {"locked_by", D.LockedBy},
            {"locked_by_name", D.LockedByName},
            {"openable", D.Openable},
            {"group", D.Group},
            {"console", D.Console},
            {"login", D.Login.empty() ? TJson(nullptr) : TJson(D.Login)},
            {"open_by", OpenBy}};
}

// The network port a COM number's link names, where it names one.
std::optional<netport::TNetAddress> NetworkLink(const portnames::TComEntry& C)
{
    std::string Why;
    return netport::IsNetworkPort(C.Target) ? netport::NetAddressOf(C.Target, Why) : std::nullopt;
}

const char* KindName(netport::TNetAddress::TKind Kind)
{
    return Kind == netport::TNetAddress::TKind::Rfc2217 ? "rfc2217" : "tcp";
}

TJson NetworkJson(const netport::TNetAddress& A)
{
    return {{"kind", KindName(A.Kind)}, {"host", A.Host}, {"port", A.Port}};
}

// "network port: RFC 2217 at rack7:4001", as named: nothing is connected to list it.
std::string NetworkText(const netport::TNetAddress& A)
{
    const std::string Host = A.Host.find(':') != std::string::npos ? "[" + A.Host + "]" : A.Host;
    return std::string("network port: ")
         + (A.Kind == netport::TNetAddress::TKind::Rfc2217 ? "RFC 2217" : "raw TCP") + " at " + Host + ":"
         + std::to_string(A.Port);
}

} // namespace

int ListPorts(bool AsJson)
{
    const portnames::TPortInventory Inventory(portnames::SystemRoots());
    const auto Free = Inventory.Unnumbered();
    if (AsJson) {
        TJson Ports = TJson::array();
        for (const portnames::TComEntry& C : Inventory.ComPorts()) {
            const std::optional<netport::TNetAddress> Net = NetworkLink(C);
            Ports.push_back({{"com", C.Number},
                             {"leads", C.Route.Path},
                             {"link", C.Target},
                             {"dangling", C.Dangling && !Net},
                             {"device", C.Dangling ? TJson(nullptr) : DeviceJson(C.Device)},
                             {"network", Net ? NetworkJson(*Net) : TJson(nullptr)}});
        }
        TJson Unnumbered = TJson::array();
        for (const portnames::TDeviceInfo& D : Free)
            Unnumbered.push_back(DeviceJson(D));
        const std::string Out = JsonPage({{"ports", Ports}, {"unnumbered", Unnumbered}});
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
        if (const std::optional<netport::TNetAddress> Net = NetworkLink(C))
            Line += TerminalText(NetworkText(*Net));
        else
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
