// The device's contract on every platform: the serial device and the port
// object against the virtual device playing the far end in the mode a
// suite's name gives (ComEcho against echo, and so on), the out port leading
// to its out side and the in port to its in side.

#include "DeviceContract.h"
#include "port/Com.h"
#include "serial/DeviceWait.h"
#include "serial/LineFormat.h"
#include "serial/LocalDevice.h"
#include "serial/WireFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using contract::InPort;
using contract::OutPort;

// Each suite has the far end in its own mode.
template <const char* Mode>
class TFarEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { contract::StartFarEnd(Mode); }
    static void TearDownTestSuite() { contract::StopFarEnd(); }
};
constexpr char Echo[] = "echo";
constexpr char HighBit[] = "high-bit";
constexpr char Silent[] = "silent";
constexpr char EchoToVanish[] = "echo"; // a suite of its own: its far end goes
using ComEcho = TFarEnd<Echo>;
using ComHighBit = TFarEnd<HighBit>;
using ComSilent = TFarEnd<Silent>;
using ComVanish = TFarEnd<EchoToVanish>;

struct TLines {
    std::vector<std::string> Got;
    void Attach(TCom& Com)
    {
        Com.SetOnLine([this](const std::string& Line) { Got.push_back(Line); });
    }
};

// The data bits the driver behind Port keeps when asked for 7E1 at 19200: a
// UART keeps 7, a pseudo-terminal (Wine's COM ports here) 8.
int HeldDataBits(const std::string& Port)
{
    serial::TOpenResult Why;
    auto Device = serial::TLocalDevice::Open(Port, Why);
    if (!Device)
        return 0;
    Device->SetCommState(serial::TestLine());
    return Device->GetCommState().ByteSize;
}

// The line is read back from the driver: the rate it takes, and 7E1 either
// kept or said not to be (a pseudo-terminal keeps 8 data bits and no parity,
// on Linux and through Wine's COM ports alike).
TEST_F(ComEcho, TheLineIsWhatTheDriverHolds)
{
    serial::TOpenResult Why;
    auto Device = serial::TLocalDevice::Open(OutPort(), Why);
    ASSERT_TRUE(Device) << static_cast<int>(Why.Error);
    serial::TLineSettings Line = serial::TestLine();
    Line.BaudRate = serial::OpenBaud;
    Device->SetCommState(Line);
    EXPECT_EQ(Device->GetCommState().BaudRate, 9600);
    Line.BaudRate = serial::TestBaud;
    const std::string NotTaken = Device->TakeLine(Line);
    const serial::TLineSettings Held = Device->GetCommState();
    EXPECT_EQ(Held.BaudRate, 19200);
    if (Held.ByteSize == 7) {
        EXPECT_EQ(NotTaken, "");
        EXPECT_EQ(Held.Parity, serial::TParity::Even);
    } else {
        EXPECT_EQ(NotTaken, "it holds 8 data bits, no parity");
    }
    Line.ByteSize = 8;
    Line.Parity = serial::TParity::None;
    EXPECT_EQ(Device->TakeLine(Line), "");
}

TEST_F(ComEcho, AProbeComesBackAsALineInTwoPolls)
{
    TCom OutCom;
    TCom InCom;
    TLines Lines;
    Lines.Attach(InCom);
    ASSERT_TRUE(InCom.Open(InPort()));
    ASSERT_TRUE(OutCom.Open(OutPort()));
    InCom.SetBaud(19200);
    OutCom.SetBaud(19200);
    EXPECT_EQ(OutCom.Send("1=2,3,4,5"), 9U);
    EXPECT_EQ(OutCom.Send(""), 0U);
    ASSERT_TRUE(contract::PumpUntil([&Lines] { return !Lines.Got.empty(); }, 3000));
    EXPECT_EQ(Lines.Got, (std::vector<std::string>{"1=2,3,4,5"}));
    EXPECT_EQ(InCom.State(), TComState::Open);
    InCom.Close();
    InCom.Close();
    EXPECT_EQ(InCom.State(), TComState::Closed);
    // Open after Close takes the same port again.
    EXPECT_TRUE(InCom.Open(InPort()));
}

// The byte stream the cable tests use, on the comm handle: nothing waiting
// reads as 0 at once, a write the driver took is sent, the wait handle is set
// when the echo arrives, and the bytes come back whole, in order.
TEST_F(ComEcho, TheByteStreamCarriesAProbeAndItsEcho)
{
    serial::TOpenResult Why;
    auto OutDevice = serial::TLocalDevice::Open(OutPort(), Why);
    ASSERT_TRUE(OutDevice) << static_cast<int>(Why.Error);
    auto InDevice = serial::TLocalDevice::Open(InPort(), Why);
    ASSERT_TRUE(InDevice) << static_cast<int>(Why.Error);
    std::uint8_t Buffer[64];
    EXPECT_EQ(InDevice->ReadSome(Buffer, sizeof Buffer), 0);
    const std::string Probe = "1=2,3,4,5";
    EXPECT_EQ(OutDevice->WriteSome(reinterpret_cast<const std::uint8_t*>(Probe.data()), Probe.size()),
              static_cast<long>(Probe.size()));
    EXPECT_TRUE(OutDevice->WaitUntilSent(std::chrono::seconds(2)));
    EXPECT_EQ(OutDevice->OutputQueued(), 0U);
    std::string Got;
    int WokenByInput = 0;
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Got.find('\r') == std::string::npos && std::chrono::steady_clock::now() < Until) {
        const auto Waited = std::chrono::steady_clock::now();
        serial::WaitForDevices({{InDevice.get(), serial::TDeviceWait::TFor::Input}},
                               std::chrono::milliseconds(500));
        const bool Early = std::chrono::steady_clock::now() - Waited < std::chrono::milliseconds(450);
        long N = 0;
        bool Read = false;
        while ((N = InDevice->ReadSome(Buffer, sizeof Buffer)) > 0) {
            Got.append(reinterpret_cast<const char*>(Buffer), static_cast<std::size_t>(N));
            Read = true;
        }
        ASSERT_EQ(N, 0);
        WokenByInput += Early && Read ? 1 : 0;
    }
    EXPECT_EQ(Got, Probe + "\r");
    EXPECT_GE(WokenByInput, 1) << "the wait ended when the echo came, not at its limit";
    EXPECT_FALSE(InDevice->Gone());
    // These ports have no loopback of their own (pseudo-terminals; Windows has
    // no call for a UART's): refused, not pretended.
    serial::TModemLines Lines;
    Lines.Loop = true;
    EXPECT_FALSE(OutDevice->SetModemLines(Lines));
}

TEST_F(ComEcho, OnePortOpensOnceInAProcess)
{
    TCom First;
    TCom Second;
    ASSERT_TRUE(First.Open(OutPort()));
    const serial::TOpenResult Why = Second.Open(OutPort());
    EXPECT_EQ(Why.Error, serial::TOpenError::HeldExclusively);
    EXPECT_EQ(Second.State(), TComState::Closed);
    // Open on an open object refuses and leaves it open.
    EXPECT_EQ(First.Open(OutPort()).Error, serial::TOpenError::AlreadyOpen);
    EXPECT_EQ(First.State(), TComState::Open);
}

TEST_F(ComEcho, APortAnotherProgramHoldsDoesNotOpen)
{
    const contract::THolder Holder(OutPort());
    ASSERT_TRUE(Holder.Held());
    TCom Com;
    const serial::TOpenError Error = Com.Open(OutPort()).Error;
    // Windows says so by refusing the handle; on Linux the holder's lock says who.
    EXPECT_TRUE(Error == serial::TOpenError::HeldExclusively || Error == serial::TOpenError::Locked)
        << static_cast<int>(Error);
}

TEST_F(ComEcho, AnAbsentPortFailsAndStaysClosed)
{
    TCom Com;
    EXPECT_EQ(Com.Open(contract::AbsentPort()).Error, serial::TOpenError::Absent);
    EXPECT_EQ(Com.State(), TComState::Closed);
    EXPECT_EQ(Com.Send("x"), 0U);
}

// A reply that arrived while nobody had the in port open is not read as the
// answer to the first probe of the next run.
TEST_F(ComEcho, InputFromBeforeTheOpenIsPurged)
{
    {
        TCom OutCom;
        ASSERT_TRUE(OutCom.Open(OutPort()));
        OutCom.SetBaud(19200);
        OutCom.Send("7=7,7,7,7");
        contract::PumpFor(300); // the device's echo waits on the in port
    }
    TCom InCom;
    TLines Lines;
    Lines.Attach(InCom);
    ASSERT_TRUE(InCom.Open(InPort()));
    contract::PumpFor(400);
    EXPECT_TRUE(Lines.Got.empty()) << Lines.Got.front();
}

// The device sets bit 7 of every byte it sends. A driver that took 7 data
// bits strips it, so the reply is a clean line; one that holds 8 (a
// pseudo-terminal) passes it on, and nothing is stripped that the line did
// not strip: the high-bit CR then ends no line.
TEST_F(ComHighBit, TheEighthBitGoesAsTheDataBitsHeld)
{
    const int Bits = HeldDataBits(InPort());
    ASSERT_NE(Bits, 0);
    TCom OutCom;
    TCom InCom;
    std::vector<std::string> Lines;
    InCom.SetOnLine([&Lines](const std::string& Line) { Lines.push_back(Line); });
    ASSERT_TRUE(InCom.Open(InPort()));
    ASSERT_TRUE(OutCom.Open(OutPort()));
    InCom.SetBaud(19200);
    OutCom.SetBaud(19200);
    OutCom.Send("11=22,33,44,55");
    if (Bits == 7) {
        ASSERT_TRUE(contract::PumpUntil([&Lines] { return !Lines.empty(); }, 3000));
        EXPECT_EQ(Lines.front(), "11=22,33,44,55");
        return;
    }
    ASSERT_TRUE(contract::PumpUntil([&InCom] { return InCom.Received().size() >= 15; }, 3000));
    EXPECT_TRUE(Lines.empty());
    EXPECT_EQ(static_cast<unsigned char>(InCom.Received()[0]), 0x80U | '1');
    EXPECT_EQ(static_cast<unsigned char>(InCom.Received()[14]), 0x80U | '\r');
}

// A device that reads and answers nothing: the probe goes out whole, no line comes.
TEST_F(ComSilent, NothingComesBack)
{
    TCom OutCom;
    TCom InCom;
    TLines Lines;
    Lines.Attach(InCom);
    ASSERT_TRUE(InCom.Open(InPort()));
    ASSERT_TRUE(OutCom.Open(OutPort()));
    EXPECT_EQ(OutCom.Send("1=2,3,4,5"), 9U);
    contract::PumpFor(500);
    EXPECT_TRUE(Lines.Got.empty());
    EXPECT_EQ(InCom.State(), TComState::Open);
}

// The far end goes away while a read is outstanding: the read fails, the
// object stays polling in Read failed and receives nothing more.
TEST_F(ComVanish, AVanishedDeviceEndsInReadFailed)
{
    TCom InCom;
    ASSERT_TRUE(InCom.Open(InPort()));
    contract::FarEndMayGo();
    EXPECT_TRUE(contract::PumpUntil([&InCom] { return InCom.State() == TComState::ReadFailed; }, 10000))
        << static_cast<int>(InCom.State());
}

} // namespace
