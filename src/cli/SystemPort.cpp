/*
 * Words the refusal to test a port that the machine itself uses, by looking its path up in the
 * port inventory. An empty string means no objection.
 */
#include "SystemPort.h"

#include "base/Exceptions.h"
#include "netport/NetAddress.h"
#include "portnames/InventoryText.h"
#include "portnames/PortInventory.h"

std::string SystemPortRefusal(const portnames::TPortChoice& Port)
{
    // Network ports and choices without a path have no local device to look up.
    if (Port.Path.empty() || !netport::NetworkPortAt(Port.Path).empty())
        return {};
    const portnames::TPortInventory Inventory(portnames::SystemRoots());
    const std::optional<portnames::TDeviceInfo> Device = Inventory.DeviceAt(Port.Path);
    const std::string Use = Device ? portnames::SystemUse(*Device) : std::string();
    if (Use.empty())
        return {};
    return Port.Label + " is " + Use
         + ": a test would write to it and drive its lines (--force tests it anyway)";
}

std::string FirstSystemPortRefusal(const std::vector<std::string>& Texts)
{
    // The try sits inside the loop so that a text that throws skips only itself: with a bad text
    // first and a console port second, the second is still refused.
    for (const std::string& Text : Texts) {
        try {
            if (std::string Said = SystemPortRefusal(portnames::PortChoiceOf(Text)); !Said.empty())
                return Said;
        } catch (const base::EError&) {
            // A text that names no port is the open's to say.
        }
    }
    return {};
}
