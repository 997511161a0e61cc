// The port object and the comm handle over Wine's COM ports, against the
// virtual device on the pseudo-terminals that COM9 (out) and COM7 (in) lead
// to. The rig (wine_rig.py) plays the device in the mode a suite's name
// gives: ComEcho.* against echo, and so on.

#include "Pump.h"
#include "port/Com.h"
#include "serial/LineFormat.h"
#include "serial/SerialDevice.h"
#include "serial/WireFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string Out = "\\\\.\\COM9";
const std::string In = "\\\\.\\COM7";

// This same program, holding a port as portbench opens one, until it is ended (see main).
std::wstring SelfPath()
{
    wchar_t Path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, Path, MAX_PATH);
    return Path;
}

class THolder {
public:
    explicit THolder(const std::string& Port)
    {
        std::wstring Command = L"\"" + SelfPath() + L"\" --hold " + std::wstring(Port.begin(), Port.end());
        STARTUPINFOW Start{};
        Start.cb = sizeof Start;
        HANDLE Ready = ::CreateEventW(nullptr, TRUE, FALSE, L"portbench-hold-ready");
        if (::CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Start,
                             &FInfo)
            != FALSE)
            FHeld = ::WaitForSingleObject(Ready, 10000) == WAIT_OBJECT_0;
        ::CloseHandle(Ready);
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    ~THolder()
    {
        if (FInfo.hProcess != nullptr) {
            ::TerminateProcess(FInfo.hProcess, 0);
            ::WaitForSingleObject(FInfo.hProcess, 10000);
            ::CloseHandle(FInfo.hProcess);
            ::CloseHandle(FInfo.hThread);
        }
    }
    [[nodiscard]] bool Held() const { return FHeld; }

private:
    PROCESS_INFORMATION FInfo{};
    bool FHeld = false;
};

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
    auto Device = serial::TSerialDevice::Open(Port, Why);
    if (!Device)
        return 0;
    Device->SetCommState(serial::TestLine());
    return Device->GetCommState().ByteSize;
}

// The line is read back from the driver: the rate it takes, and 7E1 either
// kept or said not to be (a pseudo-terminal keeps 8 data bits and no parity,
// as the Linux build finds over the same one).
TEST(ComEcho, TheLineIsWhatTheDriverHolds)
{
    serial::TOpenResult Why;
    auto Device = serial::TSerialDevice::Open(Out, Why);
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

TEST(ComEcho, AProbeComesBackAsALineInTwoPolls)
{
    TCom OutCom;
    TCom InCom;
    TLines Lines;
    Lines.Attach(InCom);
    ASSERT_TRUE(InCom.Open(In));
    ASSERT_TRUE(OutCom.Open(Out));
    InCom.SetBaud(19200);
    OutCom.SetBaud(19200);
    EXPECT_EQ(OutCom.Send("1=2,3,4,5"), 9U);
    EXPECT_EQ(OutCom.Send(""), 0U);
    ASSERT_TRUE(wintest::PumpUntil([&Lines] { return !Lines.Got.empty(); }, 3000));
    EXPECT_EQ(Lines.Got, (std::vector<std::string>{"1=2,3,4,5"}));
    EXPECT_EQ(InCom.State(), TComState::Open);
    InCom.Close();
    InCom.Close();
    EXPECT_EQ(InCom.State(), TComState::Closed);
    // Open after Close takes the same port again.
    EXPECT_TRUE(InCom.Open(In));
}

// The byte stream the cable tests use, on the comm handle: nothing waiting
// reads as 0 at once, a write the driver took is sent, the wait handle is set
// when the echo arrives, and the bytes come back whole, in order.
TEST(ComEcho, TheByteStreamCarriesAProbeAndItsEcho)
{
    serial::TOpenResult Why;
    auto OutDevice = serial::TSerialDevice::Open(Out, Why);
    ASSERT_TRUE(OutDevice) << static_cast<int>(Why.Error);
    auto InDevice = serial::TSerialDevice::Open(In, Why);
    ASSERT_TRUE(InDevice) << static_cast<int>(Why.Error);
    std::uint8_t Buffer[64];
    EXPECT_EQ(InDevice->ReadSome(Buffer, sizeof Buffer), 0);
    const std::string Probe = "1=2,3,4,5";
    EXPECT_EQ(OutDevice->WriteSome(reinterpret_cast<const std::uint8_t*>(Probe.data()), Probe.size()),
              static_cast<long>(Probe.size()));
    EXPECT_TRUE(OutDevice->WaitUntilSent(std::chrono::seconds(2)));
    EXPECT_EQ(OutDevice->OutputQueued(), 0U);
    std::string Got;
    int Signalled = 0;
    const ULONGLONG Until = ::GetTickCount64() + 3000;
    while (Got.find('\r') == std::string::npos && ::GetTickCount64() < Until) {
        if (::WaitForSingleObject(reinterpret_cast<HANDLE>(InDevice->WaitHandle()), 500) != WAIT_OBJECT_0)
            continue;
        ++Signalled;
        long N = 0;
        while ((N = InDevice->ReadSome(Buffer, sizeof Buffer)) > 0)
            Got.append(reinterpret_cast<const char*>(Buffer), static_cast<std::size_t>(N));
        ASSERT_EQ(N, 0);
    }
    EXPECT_EQ(Got, Probe + "\r");
    EXPECT_GE(Signalled, 1);
    EXPECT_FALSE(InDevice->Gone());
    // Windows has no call for the UART's own loopback: refused, not pretended.
    serial::TModemLines Lines;
    Lines.Loop = true;
    EXPECT_FALSE(OutDevice->SetModemLines(Lines));
}

TEST(ComEcho, OnePortOpensOnceInAProcess)
{
    TCom First;
    TCom Second;
    ASSERT_TRUE(First.Open(Out));
    const serial::TOpenResult Why = Second.Open(Out);
    EXPECT_EQ(Why.Error, serial::TOpenError::HeldExclusively);
    EXPECT_EQ(Second.State(), TComState::Closed);
    // Open on an open object refuses and leaves it open.
    EXPECT_EQ(First.Open(Out).Error, serial::TOpenError::AlreadyOpen);
    EXPECT_EQ(First.State(), TComState::Open);
}

TEST(ComEcho, APortAnotherProgramHoldsDoesNotOpen)
{
    const THolder Holder(Out);
    ASSERT_TRUE(Holder.Held());
    TCom Com;
    EXPECT_EQ(Com.Open(Out).Error, serial::TOpenError::HeldExclusively);
}

TEST(ComEcho, AnAbsentPortFailsAndStaysClosed)
{
    TCom Com;
    EXPECT_EQ(Com.Open("\\\\.\\COM42").Error, serial::TOpenError::Absent);
    EXPECT_EQ(Com.State(), TComState::Closed);
    EXPECT_EQ(Com.Send("x"), 0U);
}

// A reply that arrived while nobody had the in port open is not read as the
// answer to the first probe of the next run.
TEST(ComEcho, InputFromBeforeTheOpenIsPurged)
{
    {
        TCom OutCom;
        ASSERT_TRUE(OutCom.Open(Out));
        OutCom.SetBaud(19200);
        OutCom.Send("7=7,7,7,7");
        wintest::PumpFor(300); // the device's echo waits on the in port
    }
    TCom InCom;
    TLines Lines;
    Lines.Attach(InCom);
    ASSERT_TRUE(InCom.Open(In));
    wintest::PumpFor(400);
    EXPECT_TRUE(Lines.Got.empty()) << Lines.Got.front();
}

// The device sets bit 7 of every byte it sends. A driver that took 7 data
// bits strips it, so the reply is a clean line; one that holds 8 (a
// pseudo-terminal) passes it on, and nothing is stripped that the line did
// not strip: the high-bit CR then ends no line.
TEST(ComHighBit, TheEighthBitGoesAsTheDataBitsHeld)
{
    const int Bits = HeldDataBits(In);
    ASSERT_NE(Bits, 0);
    TCom OutCom;
    TCom InCom;
    std::vector<std::string> Lines;
    InCom.SetOnLine([&Lines](const std::string& Line) { Lines.push_back(Line); });
    ASSERT_TRUE(InCom.Open(In));
    ASSERT_TRUE(OutCom.Open(Out));
    InCom.SetBaud(19200);
    OutCom.SetBaud(19200);
    OutCom.Send("11=22,33,44,55");
    if (Bits == 7) {
        ASSERT_TRUE(wintest::PumpUntil([&Lines] { return !Lines.empty(); }, 3000));
        EXPECT_EQ(Lines.front(), "11=22,33,44,55");
        return;
    }
    ASSERT_TRUE(wintest::PumpUntil([&InCom] { return InCom.Received().size() >= 15; }, 3000));
    EXPECT_TRUE(Lines.empty());
    EXPECT_EQ(static_cast<unsigned char>(InCom.Received()[0]), 0x80U | '1');
    EXPECT_EQ(static_cast<unsigned char>(InCom.Received()[14]), 0x80U | '\r');
}

// A device that reads and answers nothing: the probe goes out whole, no line comes.
TEST(ComSilent, NothingComesBack)
{
    TCom OutCom;
    TCom InCom;
    TLines Lines;
    Lines.Attach(InCom);
    ASSERT_TRUE(InCom.Open(In));
    ASSERT_TRUE(OutCom.Open(Out));
    EXPECT_EQ(OutCom.Send("1=2,3,4,5"), 9U);
    wintest::PumpFor(500);
    EXPECT_TRUE(Lines.Got.empty());
    EXPECT_EQ(InCom.State(), TComState::Open);
}

// The far end goes away while a read is outstanding: the read fails, the
// object stays polling in Read failed and receives nothing more. The rig
// ends the device once this says READY.
TEST(ComVanish, AVanishedDeviceEndsInReadFailed)
{
    TCom InCom;
    ASSERT_TRUE(InCom.Open(In));
    std::puts("READY");
    std::fflush(stdout);
    EXPECT_TRUE(wintest::PumpUntil([&InCom] { return InCom.State() == TComState::ReadFailed; }, 10000))
        << static_cast<int>(InCom.State());
}

} // namespace

int main(int argc, char** argv)
{
    // --hold PORT: the other program that holds a port, for the test above.
    if (argc == 3 && std::string(argv[1]) == "--hold") {
        serial::TOpenResult Why;
        const auto Port = serial::TSerialDevice::Open(argv[2], Why);
        if (!Port)
            return 1;
        if (HANDLE Ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"portbench-hold-ready"))
            ::SetEvent(Ready);
        ::Sleep(INFINITE);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
