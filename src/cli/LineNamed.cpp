/*
 * The port's path alone decides: on raw TCP the held settings are ignored, otherwise they are
 * formatted as text.
 */
#include "LineNamed.h"

#include "netport/NetAddress.h"
#include "serial/LineFormat.h"

std::string LineNamed(const portnames::TPortChoice& Port, const serial::TLineSettings& Held)
{
    return netport::IsRawTcp(Port.Path) ? ServersLine : serial::LineFormatText(Held);
}
