// What the companion's ports listing reads from a Windows device instance ID.

#include "portnames/UsbInstance.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a device instance ID with the vendor ID, product ID and serial expected from it,
// and gtest runs the one test body once per row through portnames::UsbInstanceOf.
struct TInstanceCase {
    // A bare pointer is enough because the rows pass string literals, which outlive the copies
    // gtest keeps.
    const char* Id;
    portnames::TUsbInstance Expected;
};

class UsbInstanceTest : public ::testing::TestWithParam<TInstanceCase> {};

TEST_P(UsbInstanceTest, ReadsTheIdsAndTheSerial)
{
    EXPECT_EQ(portnames::UsbInstanceOf(GetParam().Id), GetParam().Expected);
}

// The rows expect hex IDs in upper case but the serial's case kept (067b gives 067B, a1b2 stays),
// the FTDIBUS serial without its last letter (A123XYZA gives A123XYZ), and three empty strings
// when the IDs are too short, as in VID_12.
INSTANTIATE_TEST_SUITE_P(
    Ids, UsbInstanceTest,
    ::testing::Values(TInstanceCase{"USB\\VID_2341&PID_0043\\75735353038351E0A1C1",
                                    {"2341", "0043", "75735353038351E0A1C1"}},
                      // A serial Windows made up (the device has none) holds '&'.
                      TInstanceCase{"USB\\VID_1A86&PID_7523\\5&2B9A3C1&0&3", {"1A86", "7523", ""}},
                      TInstanceCase{"usb\\vid_067b&pid_2303\\a1b2", {"067B", "2303", "a1b2"}},
                      TInstanceCase{"USB\\VID_0483&PID_5740&MI_00\\6&2F3E&0&0000", {"0483", "5740", ""}},
                      TInstanceCase{"FTDIBUS\\VID_0403+PID_6001+A123XYZA\\0000", {"0403", "6001", "A123XYZ"}},
                      TInstanceCase{"ACPI\\PNP0501\\1", {"", "", ""}},
                      TInstanceCase{"USB\\VID_12&PID_34\\X", {"", "", ""}}));

} // namespace
