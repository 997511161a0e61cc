// The ports of a cable test, opened in-process over real pseudo-terminals:
// each device opened once however many wires name it, a text that is no port
// and a port that will not open refused with their causes, a pty refused the
// UART's loopback, and a port lost and opened again with its wires on it.

#include "cli/CablePorts.h"
#include "support/PtyPorts.h"

#include <gtest/gtest.h>

namespace {

TEST(CablePorts, ADeviceNamedByTwoWiresIsOpenedOnce)
{
    testsupport::TPortFolder Folder;
    Folder.Add(9);
    Folder.Add(7);
    TCablePorts Ports;
    // A cable tested both ways at once: COM9 carries one wire out and the other back.
    ASSERT_TRUE(Ports.Open({{"9", "7", false}, {"7", "9", false}}, std::nullopt, false, false))
        << Ports.Why();
    ASSERT_EQ(Ports.Wires().size(), 2U);
    const TCableWire& There = Ports.Wires()[0];
    const TCableWire& Back = Ports.Wires()[1];
    EXPECT_EQ(There.OutDevice, Back.InDevice) << "COM9, opened once";
    EXPECT_EQ(There.InDevice, Back.OutDevice) << "COM7, opened once";
    EXPECT_NE(There.OutDevice, There.InDevice);
    EXPECT_TRUE(Ports.RefusalsJson().empty());

    // Lost, its wires let go of it; back, both have it again.
    const std::size_t Com9 = There.OutPort;
    Ports.Lose(Com9);
    EXPECT_FALSE(Ports.IsOpen(Com9));
    EXPECT_EQ(Ports.Wires()[0].OutDevice, nullptr);
    EXPECT_EQ(Ports.Wires()[1].InDevice, nullptr);
    EXPECT_NE(Ports.Wires()[0].InDevice, nullptr) << "COM7 stays";
    serial::TOpenResult Why;
    ASSERT_TRUE(Ports.Reopen(Com9, Ports.Choice(Com9), Why));
    EXPECT_TRUE(Ports.IsOpen(Com9));
    EXPECT_NE(Ports.Wires()[0].OutDevice, nullptr);
    EXPECT_EQ(Ports.Wires()[1].InDevice, Ports.Wires()[0].OutDevice);
    Ports.Close();
}

TEST(CablePorts, RefusalsCarryTheirCause)
{
    testsupport::TPortFolder Folder;
    Folder.Add(9);
    {
        TCablePorts Ports;
        EXPECT_FALSE(Ports.Open({{"$G", "$G", true}}, std::nullopt, false, false));
        EXPECT_EQ(Ports.Why(), "a port text is no port");
    }
    {
        TCablePorts Ports;
        EXPECT_FALSE(Ports.Open({{"9", "5", false}}, std::nullopt, false, false));
        EXPECT_EQ(Ports.Why(), "a port would not open");
        ASSERT_EQ(Ports.RefusalsJson().size(), 1U);
        EXPECT_EQ(Ports.RefusalsJson()[0]["cause"], "absent") << Ports.RefusalsJson().dump();
        EXPECT_NE(Ports.RefusalsJson()[0]["name"].get<std::string>().find("COM5"), std::string::npos);
    }
    {
        TCablePorts Ports;
        EXPECT_FALSE(Ports.Open({{"9", "9", true}}, std::nullopt, false, true));
        EXPECT_EQ(Ports.Why(), "the driver has no loopback");
    }
}

} // namespace
