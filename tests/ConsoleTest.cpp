// The window and run control, offscreen, over real ptys.

#include "support/ConsoleFixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>

using namespace std::chrono_literals;
using testsupport::ConsoleFixture;

namespace {

using ConsoleTest = ConsoleFixture;

// Interval is checked while the timer is disabled: the 50 is already set before a first run, and
// only Enabled changes when one starts or stops. Radio index 1 is Send Pairs and 0 is Echo Test.
// The two port objects exist from the start, closed, and the ASSERTs on them guard the State calls
// that follow.
TEST_F(ConsoleTest, StartsWithTheDesignDefaults)
{
    EXPECT_EQ(Form->OutPortEdit()->text(), "9");
    EXPECT_EQ(Form->InPortEdit()->text(), "7");
    EXPECT_EQ(Form->TestRadiosItemIndex(), 1);
    EXPECT_EQ(Form->Log().Count(), 0U);
    EXPECT_TRUE(Form->LatestLabel()->text().isEmpty());
    EXPECT_EQ(Form->ConnectButton()->text(), "Connect");
    EXPECT_EQ(Form->windowTitle(), " ");
    EXPECT_EQ(Form->TestRadios()->title(), "Test");
    EXPECT_FALSE(Form->TestTime().Enabled());
    EXPECT_EQ(Form->TestTime().Interval(), 50U);
    EXPECT_EQ(Form->size(), QSize(377, 277));
    EXPECT_EQ(Form->font().pixelSize(), 11);
    ASSERT_NE(InCom, nullptr);
    ASSERT_NE(OutCom, nullptr);
    EXPECT_EQ(InCom->State(), TComState::Closed);
    EXPECT_EQ(OutCom->State(), TComState::Closed);
}

// Looks each control up by object name, so renaming a widget breaks this test even if nothing on
// screen changes.
TEST_F(ConsoleTest, ControlsSitWhereTheDesignPutsThem)
{
    struct TPlace {
        const char* Name;
        // Relative to the parent widget, as geometry() reports it. The radios are therefore
        // measured inside the group box: EchoTestRadio at 8, 16 sits at 192, 16 in the window,
        // because TestRadios starts at 184, 0.
        QRect Rect;
        const char* Text;
    };
    const std::vector<TPlace> Places{
        {"Label2", {0, 8, 57, 21}, "Out Com:"},          {"OutPortEdit", {56, 8, 33, 21}, "9"},
        {"InPortEdit", {144, 8, 33, 21}, "7"},           {"Label1", {88, 8, 57, 21}, "In Com:"},
        {"ConnectButton", {8, 32, 169, 21}, "Connect"},  {"MainList", {8, 72, 361, 177}, ""},
        {"LatestLabel", {8, 256, 361, 17}, ""},          {"TestRadios", {184, 0, 105, 65}, ""},
        {"EchoTestRadio", {8, 16, 90, 17}, "Echo Test"}, {"SendPairsRadio", {8, 38, 90, 17}, "Send Pairs"},
    };
    for (const TPlace& P : Places) {
        SCOPED_TRACE(P.Name);
        auto* W = Form->findChild<QWidget*>(P.Name);
        ASSERT_NE(W, nullptr);
        EXPECT_EQ(W->geometry(), P.Rect);
        // An empty Text skips the comparison for a label; for a button the text is compared
        // whatever it is.
        if (auto* L = qobject_cast<QLabel*>(W); L != nullptr && *P.Text != '\0') {
            EXPECT_EQ(L->text(), P.Text);
        }
        if (auto* B = qobject_cast<QAbstractButton*>(W)) {
            EXPECT_EQ(B->text(), P.Text);
        }
    }
    EXPECT_EQ(Form->findChild<QLabel*>("Label2")->buddy(), Form->OutPortEdit());
    EXPECT_EQ(Form->findChild<QLabel*>("Label1")->buddy(), Form->InPortEdit());
    EXPECT_EQ(Form->findChild<QLabel*>("Label2")->alignment(), Qt::AlignCenter);
}

TEST_F(ConsoleTest, TabOrderFollowsTheDesign)
{
    std::vector<QWidget*> Order;
    QWidget* W = Form->OutPortEdit();
    // The focus chain is a ring that also holds widgets Tab never stops at, so the walk keeps only
    // enabled ones that accept Tab focus. It ends on coming back to the first edit, or after ten
    // stops if it never does.
    do {
        if ((W->focusPolicy() & Qt::TabFocus) != 0 && W->isEnabled())
            Order.push_back(W);
        W = W->nextInFocusChain();
    } while (W != Form->OutPortEdit() && Order.size() < 10);
    ASSERT_GE(Order.size(), 5U);
    EXPECT_EQ(Order[0], Form->OutPortEdit());
    EXPECT_EQ(Order[1], Form->InPortEdit());
    EXPECT_EQ(Order[2], Form->ConnectButton());
    EXPECT_EQ(Order[3], Form->MainList());
    // Only the parent is checked, so either radio button may be the one that takes the focus
    // first.
    EXPECT_EQ(Order[4]->parentWidget(), Form->TestRadios());
}

// The window grows from 377 x 277 to 500 x 400, by 123 each way. The list takes both: 361 + 123 =
// 484 wide and 177 + 123 = 300 high. The label below widens the same way but keeps its height and
// moves down, 256 + 123 = 379.
TEST_F(ConsoleTest, OnlyTheListAndTheLatestLabelFollowTheWindowSize)
{
    // Shown before the resize, since Qt holds back resize events for a hidden widget until it is
    // shown.
    Form->show();
    Form->resize(500, 400);
    testsupport::Spin(20ms);
    EXPECT_EQ(Form->MainList()->geometry(), QRect(8, 72, 484, 300));
    EXPECT_EQ(Form->LatestLabel()->geometry(), QRect(8, 379, 484, 17));
    EXPECT_EQ(Form->ConnectButton()->geometry(), QRect(8, 32, 169, 21));
    EXPECT_EQ(Form->TestRadios()->geometry(), QRect(184, 0, 105, 65));
}

TEST_F(ConsoleTest, PortFieldTooltipNamesTheDevice)
{
    Ports.Add(9);
    // 265 is 256 + 9, so the device named is that of port 9.
    Form->OutPortEdit()->setText("265"); // low 8 bits: COM9
    EXPECT_TRUE(Form->OutPortEdit()->toolTip().startsWith("COM9: " + QString::fromStdString(Ports.PathOf(9))))
        << Form->OutPortEdit()->toolTip().toStdString();
    Form->OutPortEdit()->setText("nine");
    EXPECT_EQ(Form->OutPortEdit()->toolTip(), "Not a port number");
}

struct TConnectCase {
    const char* Name;
    // Index of the radio to choose: 0 for Echo Test, 1 for Send Pairs.
    int Test;
    const char* Out;
    const char* In;
    // Ports that get a pseudo-terminal before the click; any other number fails to open.
    std::vector<unsigned> Present;
    std::vector<std::string> Expected; // "*" stands for the stamped "Connected, testing..."
};

class ConsoleConnectTest : public ConsoleFixture, public ::testing::WithParamInterface<TConnectCase> {};

TEST_P(ConsoleConnectTest, LogsWhatHappened)
{
    const TConnectCase& Case = GetParam();
    for (const unsigned N : Case.Present)
        Ports.Add(N);
    Choose(Case.Test, Case.Out, Case.In);
    Click();
    const auto Lines = LogLines();
    ASSERT_EQ(Lines.size(), Case.Expected.size());
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        if (Case.Expected[I] == "*")
            EXPECT_TRUE(Stamped(Lines[I], "Connected, testing...")) << Lines[I];
        else
            EXPECT_EQ(Lines[I], Case.Expected[I]);
    }
    // A start logs one line, while a failure logs at least one "Failed to connect" line and then
    // the advice, so the count alone tells the two apart.
    const bool Started = Case.Expected.size() == 1;
    EXPECT_EQ(Form->ConnectButton()->text(), Started ? "Disconnect" : "Connect");
    EXPECT_EQ(Form->TestTime().Enabled(), Started);
    // Holds for a partial failure too: in EchoInAbsent port 9 could be opened, yet the out port
    // must end up closed.
    if (!Started) {
        EXPECT_EQ(InCom->State(), TComState::Closed);
        EXPECT_EQ(OutCom->State(), TComState::Closed);
    }
    // Failed opens go to the log only; Reports is for text that does not parse.
    EXPECT_TRUE(Reports.empty());
}

const std::string Advice = "Please check the settings and try again.";

// The low 8 bits pick the port, but a failure names the whole parsed number: "265" opens COM9 and
// is reported as COM265. "$FFFFFFFF" parses as -1, whose low 8 bits are 255. In Echo Test the in
// port's failure is logged before the out port's. EchoSameNumberTwice fails although port 9
// exists, because a port already open cannot be opened a second time. PairsPresent has "x" as its
// in port, which Send Pairs does not parse.
INSTANTIATE_TEST_SUITE_P(
    Ports, ConsoleConnectTest,
    ::testing::Values(
        TConnectCase{"EchoBothPresent", 0, "9", "7", {7, 9}, {"*"}},
        TConnectCase{"EchoInAbsent", 0, "9", "7", {9}, {"Failed to connect to COM7.", Advice}},
        TConnectCase{"EchoOutAbsent", 0, "9", "7", {7}, {"Failed to connect to COM9.", Advice}},
        TConnectCase{"EchoBothAbsent",
                     0,
                     "9",
                     "7",
                     {},
                     {"Failed to connect to COM7.", "Failed to connect to COM9.", Advice}},
        TConnectCase{"EchoSameNumberTwice", 0, "9", "9", {9}, {"Failed to connect to COM9.", Advice}},
        TConnectCase{"PairsPresent", 1, "9", "x", {9}, {"*"}},
        TConnectCase{"PairsAbsent", 1, "9", "7", {7}, {"Failed to connect to COM9.", Advice}},
        TConnectCase{"Low8BitsOpen", 1, "265", "7", {9}, {"*"}},
        TConnectCase{"FullNumberInFailure", 1, "265", "7", {}, {"Failed to connect to COM265.", Advice}},
        TConnectCase{"LeadingBlank", 1, " 10", "7", {10}, {"*"}},
        TConnectCase{"DollarHex", 1, "$A", "7", {10}, {"*"}},
        TConnectCase{"XHex", 1, "x0a", "7", {10}, {"*"}},
        TConnectCase{"HexFailureNamesTheValue", 1, "$A", "7", {}, {"Failed to connect to COM10.", Advice}},
        TConnectCase{"MinusOneOpens255", 1, "-1", "7", {255}, {"*"}},
        TConnectCase{"AllOnesOpens255", 1, "$FFFFFFFF", "7", {255}, {"*"}},
        TConnectCase{"MinusOneFailure", 1, "$FFFFFFFF", "7", {}, {"Failed to connect to COM-1.", Advice}},
        TConnectCase{"EchoParsedNumbersInFailures",
                     0,
                     "-1",
                     "265",
                     {},
                     {"Failed to connect to COM265.", "Failed to connect to COM-1.", Advice}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Both ports exist here, so only the text can stop the run. A trailing blank is refused although a
// leading one is accepted, Echo Test reports the in field first when both are bad, and a good in
// number does not leave that port open when the out text is empty.
TEST_F(ConsoleTest, PortTextThatIsNotANumberIsReportedAndChangesNothing)
{
    Ports.Add(7);
    Ports.Add(9);
    struct TCase {
        int Test;
        const char* Out;
        const char* In;
        const char* Reported;
    };
    for (const TCase& Case : {TCase{1, "nine", "7", "'nine' is not a valid integer value"},
                              TCase{1, "9 ", "x", "'9 ' is not a valid integer value"},
                              TCase{0, "bad out", "bad in", "'bad in' is not a valid integer value"},
                              TCase{0, "", "7", "'' is not a valid integer value"}}) {
        SCOPED_TRACE(Case.Reported);
        Reports.clear();
        Choose(Case.Test, Case.Out, Case.In);
        Click();
        EXPECT_EQ(Reports, (std::vector<std::string>{Case.Reported}));
        EXPECT_EQ(Form->Log().Count(), 0U);
        EXPECT_EQ(Form->ConnectButton()->text(), "Connect");
        EXPECT_EQ(InCom->State(), TComState::Closed);
        EXPECT_EQ(OutCom->State(), TComState::Closed);
    }
}

TEST_F(ConsoleTest, ConnectDisconnectConnectReusesBothPortObjects)
{
    Ports.Add(7);
    Ports.Add(9);
    // Kept to show after the second start that the fixture still sees the same two objects, closed
    // and reopened rather than replaced.
    TCom* const In = InCom;
    TCom* const Out = OutCom;
    Choose(1, "9");
    Click();
    EXPECT_EQ(OutCom->State(), TComState::Open);
    EXPECT_EQ(InCom->State(), TComState::Closed); // Send Pairs leaves the in port alone
    Click();
    EXPECT_EQ(Form->ConnectButton()->text(), "Connect");
    EXPECT_FALSE(Form->TestTime().Enabled());
    EXPECT_EQ(OutCom->State(), TComState::Closed);
    Choose(0, "9", "7");
    Click();
    EXPECT_EQ(InCom, In);
    EXPECT_EQ(OutCom, Out);
    EXPECT_EQ(InCom->State(), TComState::Open);
    EXPECT_EQ(OutCom->State(), TComState::Open);
    Click();
    const auto Lines = LogLines();
    // Two runs, each leaving a connect line and a disconnect line; the log is not cleared between
    // them.
    ASSERT_EQ(Lines.size(), 4U);
    EXPECT_TRUE(Stamped(Lines[0], "Connected, testing..."));
    EXPECT_TRUE(Stamped(Lines[1], "Disconnected."));
    EXPECT_TRUE(Stamped(Lines[2], "Connected, testing..."));
    EXPECT_TRUE(Stamped(Lines[3], "Disconnected."));
    EXPECT_EQ(InCom->State(), TComState::Closed);
    EXPECT_EQ(OutCom->State(), TComState::Closed);
}

TEST_F(ConsoleTest, ChangingTheFieldsDuringARunChangesNothingUntilTheNextStart)
{
    Ports.Add(9);
    Choose(1, "9");
    Click();
    // Switches the test as well as both numbers, and neither 12 nor 13 has a device. The port
    // opened as 9 must stay open, and the next click must still close it.
    Choose(0, "12", "13");
    testsupport::Spin(30ms);
    EXPECT_EQ(OutCom->State(), TComState::Open);
    EXPECT_EQ(Form->ConnectButton()->text(), "Disconnect");
    Click();
    EXPECT_EQ(OutCom->State(), TComState::Closed);
}

} // namespace
