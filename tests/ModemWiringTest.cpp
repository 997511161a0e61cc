// The wiring the lines test finds, on ptys whose modem lines a stand-in
// driver wires as a plug or a cable would, and the verdicts it gives.

#include "cable/ModemWiring.h"
#include "serial/LocalDevice.h"
#include "support/PtyPorts.h"
#include "support/WiredDriver.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cable::TWiring;
using testsupport::TWiredDriver;
using O = TWiredDriver::TOut;
using I = TWiredDriver::TIn;

// Two ptys give the tests a near and a far port, and the one Driver serves both, so a wire can run
// from one to the other. The opened devices are locals of the tests and are therefore destroyed
// before these members.
class ModemWiring : public ::testing::Test {
protected:
    testsupport::TPtyPort PtyA;
    testsupport::TPtyPort PtyB;
    TWiredDriver Driver;
    // EXPECT_TRUE and not ASSERT_TRUE, since gtest's ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    std::unique_ptr<serial::TSerialDevice> Open(const testsupport::TPtyPort& Pty)
    {
        serial::TOpenResult Why;
        auto D = serial::TLocalDevice::Open(Pty.SlavePath(), Why, Driver, {});
        EXPECT_TRUE(D) << static_cast<int>(Why.Error);
        return D;
    }
};

TEST_F(ModemWiring, IsFoundAsThePlugOrCableLaysItAndTheOutputsPutBack)
{
    auto A = Open(PtyA);
    auto B = Open(PtyB);
    const int Fa = A->WaitHandle();
    const int Fb = B->WaitHandle();
    // Cable chooses the port whose inputs are read: B when true, A itself when false. Text is the
    // exact wording expected, inputs that no output drives included.
    struct TCase {
        const char* Name;
        std::function<void(TWiredDriver&)> Lay;
        bool Cable;
        const char* Text;
    };
    const std::vector<TCase> Cases{
        {"a full loopback plug",
         [&](TWiredDriver& D) {
             D.Wires = {{Fa, O::Rts, Fa, I::Cts}, {Fa, O::Dtr, Fa, I::Dsr}, {Fa, O::Dtr, Fa, I::Dcd}};
         },
         false, "RTS -> CTS, DTR -> DSR DCD, RI not connected"},
        // The 16550's own loopback: the driver keeps OUT2 on, which the chip loops to DCD.
        {"a UART's loopback",
         [&](TWiredDriver& D) {
             // DCD has no wire here but reads on whatever the outputs do, so it must be reported
             // as always on, neither as driven by DTR nor as not connected.
             D.Wires = {{Fa, O::Rts, Fa, I::Cts}, {Fa, O::Dtr, Fa, I::Dsr}};
             D.AlwaysOn = {{Fa, I::Dcd}};
         },
         false, "RTS -> CTS, DTR -> DSR, DCD always on, RI not connected"},
        {"a plug with RTS and DTR swapped",
         [&](TWiredDriver& D) {
             D.Wires = {{Fa, O::Rts, Fa, I::Dsr}, {Fa, O::Dtr, Fa, I::Cts}};
         },
         false, "RTS -> DSR, DTR -> CTS, DCD not connected, RI not connected"},
        {"a null-modem cable, read at the far port",
         [&](TWiredDriver& D) {
             // Every wire starts at Fa and ends at Fb, so reading A's own inputs would find
             // nothing; this row passes only if the far port is read.
             D.Wires = {{Fa, O::Rts, Fb, I::Cts}, {Fa, O::Dtr, Fb, I::Dsr}, {Fa, O::Dtr, Fb, I::Dcd}};
         },
         true, "RTS -> CTS, DTR -> DSR DCD, RI not connected"},
        {"nothing wired", [&](TWiredDriver& D) { D.Wires.clear(); }, true,
         "RTS -> nothing, DTR -> nothing, CTS not connected, DSR not connected, DCD not connected, RI not "
         "connected"},
    };
    // One output on and the other off, so that putting them back can be told from switching both
    // on or both off.
    serial::TModemLines Before;
    Before.Rts = true; // as a getty or the last program left it
    // Set once, before the loop, and not again per row: each search must leave the outputs as it
    // found them for the next row's check to hold.
    ASSERT_TRUE(A->SetModemLines(Before));
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each Lay replaces Wires but only the UART row sets AlwaysOn; without this its DCD would
        // stay on in the rows after it.
        Driver.AlwaysOn.clear();
        C.Lay(Driver);
        // The last argument asks for the break test, left out here so that the text ends with the
        // lines.
        const auto W = cable::FindWiring(*A, C.Cable ? *B : *A, std::chrono::milliseconds(1), false);
        ASSERT_TRUE(W);
        EXPECT_EQ(cable::WiringText(*W), C.Text);
        serial::TModemLines After;
        ASSERT_TRUE(A->GetModemLines(After));
        EXPECT_TRUE(After.Rts && !After.Dtr) << "the outputs as found";
    }
}

TEST_F(ModemWiring, ABreakIsSeenWhereTheFarDriverCountsIt)
{
    auto A = Open(PtyA);
    const auto Fd = static_cast<int>(A->WaitHandle());
    Driver.Wires = {{Fd, O::Rts, Fd, I::Cts}};
    auto W = cable::FindWiring(*A, *A, std::chrono::milliseconds(1), true);
    ASSERT_TRUE(W);
    // BreakArrived has three states: true, false, and empty where it cannot be known. Comparing
    // with an optional holding true rules out the other two.
    EXPECT_EQ(W->BreakArrived, std::optional<bool>(true));
    EXPECT_NE(cable::WiringText(*W).find(", a break arrives"), std::string::npos);
    // Without counters the same wiring is still found, but whether the break came is left empty
    // and said to be unknown, not reported as a break that failed to arrive.
    Driver.Counters = false;
    W = cable::FindWiring(*A, *A, std::chrono::milliseconds(1), true);
    ASSERT_TRUE(W);
    EXPECT_FALSE(W->BreakArrived);
    EXPECT_NE(cable::WiringText(*W).find("cannot be told"), std::string::npos);
}

// The system's own driver this time: the pty opens as a port, but has no modem lines, so the
// search must return nothing and not a wiring with every line unconnected.
TEST(ModemWiringOnAPty, IsNotThereToFind)
{
    testsupport::TPtyPort Pty;
    serial::TOpenResult Why;
    auto D = serial::TLocalDevice::Open(Pty.SlavePath(), Why, serial::SystemDriver(), {});
    ASSERT_TRUE(D);
    EXPECT_FALSE(cable::FindWiring(*D, *D, std::chrono::milliseconds(1), false));
}

TEST(ModemWiringExpected, NamesWhatIsMissingAndWhatIsExtra)
{
    // Builds a wiring from two masks of inputs, those RTS drives first and those DTR drives
    // second; 0 means the output drives nothing.
    const auto W = [](std::uint8_t Rts, std::uint8_t Dtr) {
        TWiring X;
        X.Drives = {Rts, Dtr};
        return X;
    };
    using namespace cable;
    // The named wirings leave some room: loopback passes with or without DCD on DTR, and
    // null-modem passes with DCD and RI there. A spelled-out one is exact: "RTS=CTS,DTR=DSR+DCD"
    // misses DCD when only DSR is driven, and an output it does not mention must drive nothing, so
    // "RTS=CTS" calls DTR -> DSR extra.
    const std::vector<std::tuple<const char*, TWiring, const char*>> Cases{
        {"loopback", W(Cts, Dsr | Dcd), ""},
        {"loopback", W(Cts, Dsr), ""},
        {"null-modem", W(Cts, Dsr | Dcd | Ri), ""},
        {"loopback", W(Cts, 0), "missing DTR -> DSR"},
        {"loopback", W(Cts | Dsr, Dsr), "extra RTS -> DSR"},
        {"null-modem", W(0, 0), "missing RTS -> CTS; missing DTR -> DSR"},
        {"RTS=CTS,DTR=DSR+DCD", W(Cts, Dsr), "missing DTR -> DCD"},
        {"RTS=CTS", W(Cts, Dsr), "extra DTR -> DSR"},
        {"DTR=RI", W(0, Ri), ""},
    };
    for (const auto& [Text, Wiring, Problems] : Cases) {
        SCOPED_TRACE(Text);
        const auto E = ParseExpectation(Text);
        ASSERT_TRUE(E);
        EXPECT_EQ(WiringProblems(Wiring, *E), Problems);
    }
    // In turn: empty, an unknown name, an output without inputs (twice), an unknown input, an
    // input in the output's place, one output given twice, a trailing comma, and lower case.
    for (const char* Bad :
         {"", "loop", "RTS", "RTS=", "RTS=XYZ", "CTS=RTS", "RTS=CTS,RTS=DSR", "RTS=CTS,", "rts=cts"})
        EXPECT_FALSE(ParseExpectation(Bad)) << Bad;
}

} // namespace
