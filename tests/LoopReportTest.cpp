// What loop says of a wire, from its result alone: the verdict a person reads,
// whether it failed, and the same in the JSON, for each way a wire can end.

#include "cli/LoopReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Plug decides whether the bytes come back on the port they left by: one device for both ends, or
// ttyUSB0 out and ttyUSB1 in. The verdicts for a silent wire quote these names, so the rows below
// depend on them.
TLoopFacts Facts(bool Plug)
{
    TLoopFacts F;
    F.Out = portnames::DeviceChoice("/dev/ttyUSB0");
    F.In = portnames::DeviceChoice(Plug ? "/dev/ttyUSB0" : "/dev/ttyUSB1");
    F.Plug = Plug;
    F.Line = "115200,8N1";
    // At 8N1 a character takes 10 bits on the wire (start, 8 data, stop), so 115200 / 10 = 11520.
    F.CharactersPerSecond = 11520;
    F.Seed = 7;
    return F;
}

// A wire that sent and got back 1000 bytes clean, for a row to spoil.
cable::TLoopResult Clean()
{
    cable::TLoopResult R;
    R.Sent = R.StreamSent = 1000;
    R.Counts.Received = R.Counts.Good = 1000;
    R.Seconds = 0.1;
    // Agrees with the fields above: 1000 bytes in 0.1 s is 10000 a second, a little under the
    // 11520 the line can carry.
    R.BytesPerSecond = 10000;
    R.RoundTripNs = {1'000'000, 2'000'000};
    return R;
}

// One row: Spoil changes a fresh Clean() result in place, and Verdict is the bare wording, without
// the "FAILED: " that the text report puts before it.
struct TEnding {
    const char* Name;
    bool Plug;
    std::function<void(cable::TLoopResult&)> Spoil;
    bool Failed;
    const char* Verdict;
};

class LoopEndings : public ::testing::TestWithParam<TEnding> {};

TEST_P(LoopEndings, AreSaidAndJudgedAlikeInTheTextAndTheJson)
{
    const TEnding& E = GetParam();
    cable::TLoopResult R = Clean();
    E.Spoil(R);
    const TLoopFacts F = Facts(E.Plug);
    EXPECT_EQ(LoopFailed(R), E.Failed);
    EXPECT_EQ(LoopVerdict(F, R), E.Verdict);
    const std::string Text = LoopReportText(F, R);
    // The two spaces before and the line end after pin the whole line: "  FAILED: clean" has one
    // space before "clean", so a false failure could not match the clean row.
    EXPECT_NE(Text.find("  " + std::string(E.Failed ? "FAILED: " : "") + E.Verdict + "\n"), std::string::npos)
        << Text;
    const TJson J = LoopJson(F, R);
    EXPECT_EQ(J["failed"], E.Failed);
    EXPECT_EQ(J["verdict"], E.Verdict);
    EXPECT_EQ(J["lost"], R.Counts.Lost);
    EXPECT_EQ(J["vanished"], R.Vanished);
    EXPECT_EQ(LoopCase(F, R).Outcome == TJUnitCase::TOutcome::Passed, !E.Failed);
}

// The last lambda makes each row's Name part of its test's name, so gtest needs the names unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Wires, LoopEndings,
    ::testing::Values(
        TEnding{"Clean", true, [](cable::TLoopResult&) {}, false, "clean"},
        TEnding{"LostAndChanged", true,
                [](cable::TLoopResult& R) {
                    // Received and Good stay at 1000 here, so the counts need not add up; the
                    // verdict has to come from Lost and Changed themselves.
                    R.Counts.Lost = 3;
                    R.Counts.Changed = 1;
                },
                true, "3 lost, 1 changed"},
        TEnding{"NothingBackThroughAPlug", true, [](cable::TLoopResult& R) { R.Counts = {}; }, true,
                "nothing came back on /dev/ttyUSB0: no loopback, or a broken wire"},
        TEnding{"NothingBackThroughACable", false, [](cable::TLoopResult& R) { R.Counts = {}; }, true,
                "nothing came back on /dev/ttyUSB1 from /dev/ttyUSB0: no cable, or a broken wire"},
        TEnding{"Vanished", true,
                [](cable::TLoopResult& R) {
                    // The loss is set as well, to show that the device going away is the cause
                    // named: the 5 lost bytes stay out of the verdict but are still in the JSON.
                    R.Vanished = true;
                    R.Counts.Lost = 5;
                },
                true, "the device went away during the test"},
        TEnding{"StuckAndABlockMissing", true,
                [](cable::TLoopResult& R) {
                    // Two faults at once: both must be said, joined by a semicolon, with neither
                    // hiding the other.
                    R.Stuck = true;
                    R.RoundTripsMissing = 2;
                },
                true,
                "the driver took no byte for 5 s (flow control holding the line?); 2 timed block(s) never "
                "came back whole"},
        TEnding{"ParityErrorsCounted", true,
                [](cable::TLoopResult& R) {
                    // All 1000 bytes are still good, yet the 2 parity errors alone fail the wire.
                    // The last row is its counterpart: counters that are present but all zero
                    // leave it clean.
                    R.Counters = serial::TLineCounters{0, 2, 0, 0, 0};
                },
                true,
                "the driver counted line errors: frame 0, parity 2, overrun 0, break 0, buffer overrun 0"},
        TEnding{"CountersThatDidNotMove", true,
                [](cable::TLoopResult& R) { R.Counters = serial::TLineCounters{}; }, false, "clean"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
