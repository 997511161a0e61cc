// The latest-sent label of the window while a test runs: what it paints, and
// when, on real ptys with the test playing the far end.

#include "support/WindowRunFixture.h"

#include <QLabel>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;

namespace {

using EchoWindow = testsupport::WindowRunFixture;

TEST_F(EchoWindow, LatestLabelPaintsWithinItsLagAndTheLastProbeWhenTheRunStops)
{
    using TClock = std::chrono::steady_clock;
    Far.SetRule(testsupport::EchoCr);
    Start();
    // Every caption in the order set, with when it was first seen; what is
    // painted must be one of them, replaced no longer ago than the lag allows.
    std::vector<std::pair<std::string, TClock::time_point>> Captions;
    std::chrono::milliseconds WorstLag{0};
    std::string NeverCaption;
    RunUntil(
        [&] {
            const auto Now = TClock::now();
            if (Captions.empty() || Captions.back().first != Form->LatestLabelCaption())
                Captions.emplace_back(Form->LatestLabelCaption(), Now);
            const std::string Painted = Form->LatestLabel()->text().toStdString();
            std::size_t Next = 0; // the caption that replaced the painted one
            if (!Painted.empty()) {
                const auto At = std::find_if(Captions.begin(), Captions.end(),
                                             [&](const auto& C) { return C.first == Painted; });
                if (At == Captions.end()) {
                    NeverCaption = Painted;
                    return true;
                }
                Next = static_cast<std::size_t>(At - Captions.begin()) + 1;
            }
            if (Next < Captions.size())
                WorstLag = std::max(WorstLag, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  Now - Captions[Next].second));
            return false;
        },
        1500ms);
    EXPECT_TRUE(NeverCaption.empty()) << "painted what was never the caption: " << NeverCaption;
    ASSERT_GE(Captions.size(), 10U) << "the run did not cycle";
    // The lag itself plus a generous allowance for a loaded machine.
    EXPECT_LE(WorstLag.count(), TMainForm::LatestLabelPaintLag + 150);
    Click(); // Disconnect
    EXPECT_EQ(Form->LatestLabelCaption(), Far.Probes.back());
    EXPECT_EQ(Form->LatestLabel()->text().toStdString(), Form->LatestLabelCaption());
}

TEST_F(EchoWindow, LatestLabelKeepsTheLastProbeOfTheRunBeforeUntilTheFirstTick)
{
    Far.SetRule(testsupport::EchoCr);
    Start();
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() >= 3; }));
    Click();
    const std::string Last = Form->LatestLabelCaption();
    ASSERT_EQ(Last, Far.Probes.back());
    Start();
    EXPECT_EQ(Form->LatestLabelCaption(), Last);
    EXPECT_EQ(Form->LatestLabel()->text().toStdString(), Last);
    ASSERT_TRUE(RunUntil([&] { return Form->LatestLabel()->text().toStdString() != Last; }));
    EXPECT_NE(Form->LatestLabelCaption(), Last);
}

TEST_F(EchoWindow, TheLabelShowsTheProbeThatWentOut)
{
    Far.SetRule(testsupport::EchoCr);
    Start();
    ASSERT_TRUE(RunUntil([&] { return Far.Probes.size() >= 3; }));
    Click();
    EXPECT_EQ(Form->LatestLabelCaption(), Form->Run().LatestSent());
    EXPECT_EQ(Form->LatestLabel()->text().toStdString(), Far.Probes.back());
}

} // namespace
