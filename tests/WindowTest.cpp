// The window and run control, offscreen, over real ptys.

#include "run/PairSentences.h"
#include "serial/UucpLock.h"
#include "support/Env.h"
#include "support/WindowFixture.h"
#include "testkit/BuiltPaths.h"
#include "window/ByteText.h"
#include "window/LogModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QXmlStreamReader>

#include <filesystem>
#include <fstream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::WindowFixture;

namespace {

using WindowTest = WindowFixture;

// No click or edit comes first, so these are the values the form has before the user does
// anything. Item index 1 is Send Pairs, which is why the in port may stay closed on a plain
// Connect.
TEST_F(WindowTest, StartsWithTheDesignDefaults)
{
    EXPECT_EQ(Form->OutPortEdit()->text(), "9");
    EXPECT_EQ(Form->InPortEdit()->text(), "7");
    EXPECT_EQ(Form->TestRadiosItemIndex(), 1);
    EXPECT_EQ(Form->Log().Count(), 0U);
    EXPECT_TRUE(Form->LatestLabel()->text().isEmpty());
    EXPECT_EQ(Form->ConnectButton()->text(), "Connect");
    EXPECT_EQ(Form->windowTitle(), " ");
    EXPECT_EQ(Form->TestRadios()->title(), "Test");
    EXPECT_FALSE(Form->Run().TestTime().Enabled());
    EXPECT_EQ(Form->Run().TestTime().Interval(), 50U);
    EXPECT_EQ(Form->size(), QSize(377, 277));
    EXPECT_EQ(Form->font().pixelSize(), 11);
    EXPECT_EQ(Form->Run().InCom().State(), TComState::Closed);
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
}

TEST_F(WindowTest, ControlsSitWhereTheDesignPutsThem)
{
    // Rect is relative to the control's parent, as QWidget::geometry gives it. EchoTestRadio at
    // (8, 16) inside TestRadios at (184, 0) therefore sits at (192, 16) in the window.
    struct TPlace {
        const char* Name;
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
    // Controls are found by object name, so renaming one fails here even when nothing moves.
    // ASSERT_NE ends the test before a missing control is dereferenced.
    for (const TPlace& P : Places) {
        SCOPED_TRACE(P.Name);
        auto* W = Form->findChild<QWidget*>(P.Name);
        ASSERT_NE(W, nullptr);
        EXPECT_EQ(W->geometry(), P.Rect);
        // Text is compared for labels with a caption in the table and for buttons. The line edits
        // are neither, so their "9" and "7" are checked by StartsWithTheDesignDefaults instead.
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

TEST_F(WindowTest, TabOrderFollowsTheDesign)
{
    // Qt's focus chain is a ring through all the window's widgets, also those that Tab skips, such
    // as labels. The walk keeps the enabled ones with Tab focus and stops back at the out port
    // field; the limit of ten ends it if the ring does not lead back there.
    std::vector<QWidget*> Order;
    QWidget* W = Form->OutPortEdit();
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
    // Either radio button may be the fifth stop, so only its group is checked.
    EXPECT_EQ(Order[4]->parentWidget(), Form->TestRadios());
}

TEST_F(WindowTest, OnlyTheListAndTheLatestLabelFollowTheWindowSize)
{
    Form->show();
    Form->resize(500, 400);
    testsupport::Spin(20ms);
    // From 377x277 to 500x400 the window grows by 123 both ways. The list takes it as size, 361 +
    // 123 = 484 and 177 + 123 = 300; the label takes the width but moves down, 256 + 123 = 379,
    // and stays 17 high.
    EXPECT_EQ(Form->MainList()->geometry(), QRect(8, 72, 484, 300));
    EXPECT_EQ(Form->LatestLabel()->geometry(), QRect(8, 379, 484, 17));
    EXPECT_EQ(Form->ConnectButton()->geometry(), QRect(8, 32, 169, 21));
    EXPECT_EQ(Form->TestRadios()->geometry(), QRect(184, 0, 105, 65));
}

// The geometry the window description gives the form and each control.
std::map<QString, QRect> DesignGeometry()
{
    // Reading the .ui file from the source tree lets the expected margins follow the design when
    // it is edited, unlike the tests above with their fixed numbers.
    QFile Ui(QString(testkit::built::SourceDir) + "/src/window/MainUnit.ui");
    EXPECT_TRUE(Ui.open(QIODevice::ReadOnly));
    QXmlStreamReader Xml(&Ui);
    std::map<QString, QRect> Rects;
    // The widgets open at this point of the XML, innermost last. A rect belongs to the innermost
    // one, so each end tag must pop its name, or the next rect would be booked to a child already
    // closed.
    std::vector<QString> Names;
    while (!Xml.atEnd()) {
        Xml.readNext();
        if (Xml.isStartElement() && Xml.name() == QStringLiteral("widget"))
            Names.push_back(Xml.attributes().value(QStringLiteral("name")).toString());
        else if (Xml.isEndElement() && Xml.name() == QStringLiteral("widget"))
            Names.pop_back();
        else if (Xml.isStartElement() && Xml.name() == QStringLiteral("rect") && !Names.empty()) {
            // A side the rect does not name reads as 0, since operator[] inserts a zero for a
            // missing key. The inner loop leaves the reader on the closing rect tag, and the outer
            // loop goes on from there.
            std::map<QString, int> V;
            while (!(Xml.isEndElement() && Xml.name() == QStringLiteral("rect"))) {
                Xml.readNext();
                if (Xml.isStartElement())
                    V[Xml.name().toString()] = Xml.readElementText().toInt();
            }
            Rects[Names.back()] = QRect(V["x"], V["y"], V["width"], V["height"]);
        }
    }
    return Rects;
}

TEST_F(WindowTest, AnchoredControlsKeepTheMarginsOfTheWindowDescription)
{
    const auto Design = DesignGeometry();
    const QRect Client = Design.at("TMainForm");
    // The middle size is the one the form starts with, so it also shows that shrinking back from
    // 500x400 restores the design's geometry. The last size grows unevenly, 523 wide and 23 high,
    // which would expose a swapped width and height.
    for (const QSize Size : {QSize(500, 400), QSize(377, 277), QSize(900, 300)}) {
        Form->show();
        Form->resize(Size);
        testsupport::Spin(20ms);
        const int GrowW = Size.width() - Client.width();
        const int GrowH = Size.height() - Client.height();
        const QRect List = Design.at("MainList");
        // The list's top left corner stays and its right and bottom edges move. For the label,
        // adjusted() shifts the top edge by GrowH as well, so its height is kept while it follows
        // the bottom of the window.
        EXPECT_EQ(Form->MainList()->geometry(), List.adjusted(0, 0, GrowW, GrowH)) << Size.width();
        const QRect Label = Design.at("LatestLabel");
        EXPECT_EQ(Form->LatestLabel()->geometry(), Label.adjusted(0, GrowH, GrowW, GrowH)) << Size.width();
        EXPECT_EQ(Form->ConnectButton()->geometry(), Design.at("ConnectButton"));
    }
}

// The log as a user selects and copies from it.
class LogCopyTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base class prepares the form first; it is shown before any row is clicked, because a
        // click needs the rows laid out. The three kinds of line added here end up as rows 0 to 7,
        // which the tests below count on.
        WindowFixture::SetUp();
        Form->show();
        const std::string Stamp = "[2013. 6. 29. \xEC\x98\xA4\xED\x9B\x84 7:11:52] "; // 오후, as UTF-8
        // The second argument is the stamp's length in bytes, not characters: each of the two
        // Korean letters takes three. The stamp is shown decoded from UTF-8, whereas the bytes of
        // the next line are shown one by one.
        Form->Log().Add(Stamp + "Data mismatch:", Stamp.size());
        // The length must be given, because a plain C string would end at the zero byte after "A".
        // It counts A, the zero, three high bytes and the five characters of " <> B".
        Form->Log().Add(std::string("A\0\xE9\xC3\xA9 <> B", 10)); // bytes from the wire, one glyph each
        for (int I = 2; I < 8; ++I)
            Form->Log().Add("line " + std::to_string(I));
        testsupport::Spin(20ms);
    }
    void ClickRow(int Row, Qt::KeyboardModifiers Keys = Qt::NoModifier) const
    {
        // An item view gets its mouse events on the viewport, and visualRect is in viewport
        // coordinates too. The row has to be scrolled into view, or its centre lies outside the
        // viewport.
        QWidget* Viewport = Form->MainList()->viewport();
        const QPoint At = Form->MainList()->visualRect(Form->Log().index(Row)).center();
        for (const QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The release still names the left button as the one that changed, but reports no
            // button as held, as a real release does.
            QMouseEvent Event(Type, At, Viewport->mapToGlobal(At), Qt::LeftButton,
                              Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Keys);
            QApplication::sendEvent(Viewport, &Event);
        }
    }
    void Keys(int Key, Qt::KeyboardModifiers Modifiers) const
    {
        Form->MainList()->setFocus();
        // Qt offers a key as ShortcutOverride before the press, so the list sees the same order
        // here as from a real keyboard.
        for (const QEvent::Type Type : {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent Event(Type, Key, Modifiers);
            QApplication::sendEvent(Form->MainList(), &Event);
        }
        testsupport::Spin(10ms);
    }
    static QString Copied() { return QApplication::clipboard()->text(); }
};

TEST_F(LogCopyTest, ClickShiftAndCtrlClickSelectAndCtrlCCopiesWhatIsShown)
{
    // The plain click sets the anchor, Shift extends the selection from row 0 to row 2, and Ctrl
    // adds row 5 alone. Rows 3 and 4 must therefore be missing from the copy.
    ClickRow(0);
    ClickRow(2, Qt::ShiftModifier);
    ClickRow(5, Qt::ControlModifier);
    // Emptied first, so that text left by an earlier test cannot pass for this copy.
    QApplication::clipboard()->clear();
    Keys(Qt::Key_C, Qt::ControlModifier);
    // The zero byte comes out as the visible symbol U+2400, and C3 A9 as two glyphs although
    // together they would be valid UTF-8. Each copied row ends with a newline, the last one too.
    EXPECT_EQ(Copied(), QString::fromUtf8("[2013. 6. 29. 오후 7:11:52] Data mismatch:\n"
                                          "A\u2400\u00E9\u00C3\u00A9 <> B\n"
                                          "line 2\n"
                                          "line 5\n"));
}

TEST_F(LogCopyTest, CtrlASelectsEveryLineAndTheMenuOffersCopyAndSelectAll)
{
    Keys(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Form->SelectedLogText().count(QLatin1Char('\n')), 8);
    EXPECT_EQ(Form->MainList()->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList Menu;
    // With ActionsContextMenu Qt builds the menu from the widget's own actions, so listing them is
    // enough and no menu has to be opened. The ampersands are only mnemonic marks and are removed
    // before comparing.
    for (const QAction* A : Form->MainList()->actions())
        Menu << A->text().remove(QLatin1Char('&'));
    EXPECT_EQ(Menu, (QStringList{"Copy", "Select All"}));
    QApplication::clipboard()->clear();
    // Action 0 is Copy, as the list above establishes, and it copies what Ctrl+A selected, down to
    // the last row.
    Form->MainList()->actions().at(0)->trigger();
    EXPECT_TRUE(Copied().endsWith("line 7\n"));
}

TEST_F(LogCopyTest, NewLinesArriveUnderASelectionWithoutScrollingOrMovingIt)
{
    // The first hundred lines make the list longer than its viewport, so that following new lines
    // to the bottom would change the scroll value.
    for (int I = 0; I < 100; ++I)
        Form->Log().Add("more " + std::to_string(I));
    testsupport::Spin(20ms);
    Form->MainList()->verticalScrollBar()->setValue(0);
    ClickRow(1);
    // Taken after the click, because selecting a row may itself scroll the list.
    const int Scroll = Form->MainList()->verticalScrollBar()->value();
    for (int I = 0; I < 100; ++I)
        Form->Log().Add("later " + std::to_string(I));
    testsupport::Spin(20ms);
    // 8 lines from SetUp and two batches of 100.
    EXPECT_EQ(Form->Log().Count(), 208U);
    EXPECT_EQ(Form->MainList()->verticalScrollBar()->value(), Scroll);
    EXPECT_EQ(Form->SelectedLogText(), QString::fromUtf8("A\u2400\u00E9\u00C3\u00A9 <> B\n"));
}

TEST_F(WindowTest, EchoWithTheInPortAbsentOpensTheOutPortAndClosesItAgain)
{
    Ports.Add(9);
    // The lock is named after the device itself and not after the COM link, so the link is
    // resolved first. realpath allocates its result, which the caller has to free.
    char* Real = ::realpath(Ports.PathOf(9).c_str(), nullptr);
    const std::string Lock = serial::TUucpLock::LockName(Real);
    std::free(Real);
    // The out port's lock file comes and goes: it really was opened, and closed.
    const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(Watch, 0);
    // The watch must stand before the click. The kernel queues the events, so both can be read
    // afterwards although the lock file is already gone by then.
    ASSERT_GE(
        ::inotify_add_watch(Watch, serial::TUucpLock::SystemFolders()[0].c_str(), IN_CREATE | IN_DELETE), 0);
    Choose(0, "9", "7");
    Click();
    std::vector<std::string> Events;
    std::array<char, 4096> Buffer{};
    // The descriptor does not block: once the queue is drained, read returns -1 and the loop ends
    // instead of waiting for more.
    for (ssize_t N = 0; (N = ::read(Watch, Buffer.data(), Buffer.size())) > 0;) {
        // One read can return several records of different lengths. Each is a header followed by
        // len bytes of padded name, so the step to the next one adds both.
        for (ssize_t At = 0; At < N;) {
            const auto* E = reinterpret_cast<const inotify_event*>(Buffer.data() + At);
            // The folder is shared with other programs, so only events that carry this port's lock
            // name count. A record with len 0 has no name to read.
            if (E->len > 0 && Lock == E->name)
                Events.emplace_back((E->mask & IN_CREATE) != 0 ? "made" : "removed");
            At += static_cast<ssize_t>(sizeof(inotify_event) + E->len);
        }
    }
    ::close(Watch);
    EXPECT_EQ(Events, (std::vector<std::string>{"made", "removed"}));
    // Only the port that failed is named; the out port, opened and closed again, leaves no line of
    // its own.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Failed to connect to COM7.",
                                                    "Please check the settings and try again."}));
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
}

// The tooltip as it is about to show, asked for as the window system does.
QString ToolTipOf(QLineEdit* Edit)
{
    QHelpEvent Event(QEvent::ToolTip, QPoint(2, 2), Edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(Edit, &Event);
    // Read after the event, since the form renews the text when the tooltip is asked for. Without
    // the event it could be the text of an earlier state of the links.
    return Edit->toolTip();
}

// A change after a quiet spell is painted at once; one that follows within
// the lag waits for its end, and the last caption wins.
TEST_F(WindowTest, LatestLabelPaintsAtOnceAfterAQuietSpellAndCoalescesWhatComesFaster)
{
    // The second round shows that the label paints at once again after a delayed paint, and not
    // just the first time.
    for (int Tick = 0; Tick < 2; ++Tick) {
        // Sleeping 50 ms beyond the lag makes the spell quiet for certain before the next change
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(TMainForm::LatestLabelPaintLag + 50));
        Form->Run().PairTestTimeTimer(); // GGA, then RMC at once after it, on a closed port
        // The label still shows the first sentence while the caption already holds the second.
        // They agree only when the lag ends, which the wait below allows for.
        EXPECT_EQ(Form->LatestLabel()->text(), ByteText(GGASentences[0])) << "tick " << Tick;
        EXPECT_EQ(Form->LatestLabelCaption(), RMCSentences[0]);
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return Form->LatestLabel()->text() == ByteText(RMCSentences[0]); }));
    }
}

TEST_F(WindowTest, PortFieldTooltipSaysWhereTheNumberLeadsNow)
{
    Form->OutPortEdit()->setText("265"); // low 8 bits: COM9
    // The fixture's PORTBENCH_PORTS folder is where Connect looks, link or not.
    EXPECT_TRUE(ToolTipOf(Form->OutPortEdit())
                    .startsWith("COM9: " + QString::fromStdString(Ports.PathOf(9)) + ", absent"))
        << ToolTipOf(Form->OutPortEdit()).toStdString();
    // A link made after the text was typed is seen the next time it shows.
    testsupport::TPtyPort& Far = Ports.Add(9);
    // Only the link is new; the field's text was not touched in between.
    const QString Tip = ToolTipOf(Form->OutPortEdit());
    EXPECT_TRUE(Tip.startsWith("COM9: " + QString::fromStdString(Ports.PathOf(9)) + " -> "
                               + QString::fromStdString(Far.SlavePath())))
        << Tip.toStdString();
    EXPECT_TRUE(Tip.contains("pseudo-terminal")) << Tip.toStdString();
    Form->OutPortEdit()->setText("nine");
    EXPECT_EQ(ToolTipOf(Form->OutPortEdit()), "Not a port number");
}

TEST_F(WindowTest, PortFieldTooltipOfANumberThatLeadsNowhereSaysHowToGiveItOne)
{
    Ports.Add(7);
    ::unlink(Ports.PathOf(7).c_str());
    // The link itself exists but its target does not. That is told apart from a number without any
    // link, such as 12 below, which is called absent.
    ASSERT_EQ(::symlink("/nonexistent/ttyUSB9", Ports.PathOf(7).c_str()), 0);
    Form->InPortEdit()->setText("7");
    EXPECT_TRUE(ToolTipOf(Form->InPortEdit()).contains("leads nowhere"))
        << ToolTipOf(Form->InPortEdit()).toStdString();
    Form->InPortEdit()->setText("12");
    const QString Tip = ToolTipOf(Form->InPortEdit());
    EXPECT_TRUE(Tip.startsWith("COM12: " + QString::fromStdString(Ports.PathOf(12)) + ", absent\n"))
        << Tip.toStdString();
    // For an absent port the tooltip also names the folder setting in force, so the user can see
    // where a link would have to go.
    EXPECT_TRUE(Tip.contains("PORTBENCH_PORTS=" + QString::fromStdString(Ports.Path()))) << Tip.toStdString();
}

// After a Connect that failed, each field's tooltip also says what that open
// found, the log keeping its two lines; a Connect that opens clears it.
TEST_F(WindowTest, PortFieldTooltipSaysWhyTheLastConnectFailed)
{
    testsupport::TPtyPort& Pty = Ports.Add(9);
    // COM7: the same device as COM9, under another number.
    ASSERT_EQ(::symlink(Pty.SlavePath().c_str(), Ports.PathOf(7).c_str()), 0);
    Choose(0, "9", "7");
    Click();
    // The in port is opened first and takes the shared device, so it is COM9, the out port, that
    // fails, and its tooltip names COM7 as the other name.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Failed to connect to COM9.",
                                                    "Please check the settings and try again."}));
    const QString Out = ToolTipOf(Form->OutPortEdit());
    EXPECT_TRUE(Out.contains("\nThe last Connect failed: COM7 (") && Out.contains("are one device"))
        << Out.toStdString();
    EXPECT_FALSE(ToolTipOf(Form->InPortEdit()).contains("The last Connect")) << "the in port opened";
    // Send Pairs opens the out port alone. The device is then no longer wanted twice, and the same
    // field connects.
    Choose(1, "9");
    Click();
    ASSERT_EQ(Form->ConnectButton()->text(), "Disconnect");
    EXPECT_FALSE(ToolTipOf(Form->OutPortEdit()).contains("The last Connect"));
    Click();
}

// A Connect over another program's stale lock opens, the log keeping the
// design's lines; the port field's tooltip says which lock was taken over.
TEST_F(WindowTest, PortFieldTooltipSaysWhichStaleLockTheLastConnectTookOver)
{
    testsupport::TPtyPort& Pty = Ports.Add(9);
    char* Resolved = ::realpath(Pty.SlavePath().c_str(), nullptr);
    const std::string Real = Resolved;
    std::free(Resolved);
    const std::string Lock = serial::TUucpLock::SystemFolders()[0] + "/" + serial::TUucpLock::LockName(Real);
    {
        // The temporary stream is closed at the end of the statement, so the whole line is in the
        // file before Connect looks at it.
        std::ofstream(Lock) << "garbage\n";
    }
    Choose(1, "9");
    Click();
    ASSERT_EQ(Form->ConnectButton()->text(), "Disconnect");
    const auto Lines = LogLines();
    // One line only: taking over the lock shows in the tooltip and not in the log.
    ASSERT_EQ(Lines.size(), 1U);
    EXPECT_TRUE(Stamped(Lines[0], "Connected, testing...")) << Lines[0];
    const QString Tip = ToolTipOf(Form->OutPortEdit());
    EXPECT_TRUE(Tip.contains(QString::fromStdString("\nThe last Connect: COM9 (" + Ports.PathOf(9)
                                                    + "): took over a stale lock, " + Lock
                                                    + ", which names no process (it held \"garbage\")")))
        << Tip.toStdString();
    // Disconnecting removes the lock that was taken over, which leaves the shared folder without
    // it after the test.
    Click();
    EXPECT_FALSE(std::filesystem::exists(Lock));
}

// A rig folder that is gone leaves every COM number leading nowhere: the
// user's own links to live devices are not the way round it.
TEST_F(WindowTest, AnOverrideFolderThatIsGoneIsNoWayToOtherPorts)
{
    const QTemporaryDir Config;
    const std::string Links = Config.path().toStdString() + "/portbench/ports";
    // A live device behind the user's own com9 link: if Connect fell back to that folder it would
    // succeed, and the failure expected below would not appear.
    testsupport::TPtyPort Live;
    std::filesystem::create_directories(Links);
    std::filesystem::create_symlink(Live.SlavePath(), Links + "/com9");
    const testsupport::TEnv Home("XDG_CONFIG_HOME", Config.path().toStdString());
    const std::string Gone = Ports.Path() + "/gone";
    // This path was never created, and it takes the place of the fixture's folder for the rest of
    // the test.
    const testsupport::TEnv Rig("PORTBENCH_PORTS", Gone);
    Choose(1, "9");
    Click();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Failed to connect to COM9.",
                                                    "Please check the settings and try again."}));
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
    const QString Tip = ToolTipOf(Form->OutPortEdit());
    EXPECT_TRUE(Tip.contains(QString::fromStdString("PORTBENCH_PORTS=" + Gone + " is not a folder")))
        << Tip.toStdString();
}

// One Connect and what it leaves in the log. Test is the radio index, 0 for echo and 1 for Send
// Pairs; Present lists the COM numbers that get a pty before the click.
struct TConnectCase {
    const char* Name;
    int Test;
    const char* Out;
    const char* In;
    std::vector<unsigned> Present;
    std::vector<std::string> Expected; // "*" stands for the stamped "Connected, testing..."
};

class WindowConnectTest : public WindowFixture, public ::testing::WithParamInterface<TConnectCase> {};

TEST_P(WindowConnectTest, LogsWhatHappened)
{
    const TConnectCase& Case = GetParam();
    for (const unsigned N : Case.Present)
        Ports.Add(N);
    Choose(Case.Test, Case.Out, Case.In);
    Click();
    const auto Lines = LogLines();
    ASSERT_EQ(Lines.size(), Case.Expected.size());
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        // The stamp holds the time of the run, so that line cannot be compared literally.
        if (Case.Expected[I] == "*")
            EXPECT_TRUE(Stamped(Lines[I], "Connected, testing...")) << Lines[I];
        else
            EXPECT_EQ(Lines[I], Case.Expected[I]);
    }
    // A started run logs exactly one line, while a failure logs at least two, a port and the
    // advice. The length of Expected therefore tells which outcome to check.
    const bool Started = Case.Expected.size() == 1;
    EXPECT_EQ(Form->ConnectButton()->text(), Started ? "Disconnect" : "Connect");
    EXPECT_EQ(Form->Run().TestTime().Enabled(), Started);
    // Both must be closed, also when one of them had opened before the other failed.
    if (!Started) {
        EXPECT_EQ(Form->Run().InCom().State(), TComState::Closed);
        EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
    }
    // Ports that fail to open go to the log; Reports is for text that is not a number.
    EXPECT_TRUE(Reports.empty());
}

// Ends the log of a failed Connect, once even when both ports fail.
const std::string Advice = "Please check the settings and try again.";

// Opening uses the low 8 bits of the number, while a failure names the whole parsed value as
// signed. So 265, which is 256 + 9, opens COM9 but fails as COM265, and $FFFFFFFF opens COM255 but
// fails as COM-1. With echo the in port is tried and reported first, so using 9 twice fails on the
// out port. Send Pairs does not read the in field, hence its "x" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Ports, WindowConnectTest,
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

TEST_F(WindowTest, PortTextThatIsNotANumberIsReportedAndChangesNothing)
{
    // Both devices exist, so nothing but the text can stop these Connects.
    Ports.Add(7);
    Ports.Add(9);
    struct TCase {
        int Test;
        const char* Out;
        const char* In;
        const char* Reported;
    };
    // A trailing blank is refused although a leading one is accepted. With two bad fields only the
    // in port's text is reported, and under Send Pairs the bad "x" is not looked at.
    for (const TCase& Case : {TCase{1, "nine", "7", "'nine' is not a valid integer value"},
                              TCase{1, "9 ", "x", "'9 ' is not a valid integer value"},
                              TCase{0, "bad out", "bad in", "'bad in' is not a valid integer value"},
                              TCase{0, "", "7", "'' is not a valid integer value"}}) {
        SCOPED_TRACE(Case.Reported);
        // Reports gathers over the whole test, so it is emptied to compare each case by itself.
        Reports.clear();
        Choose(Case.Test, Case.Out, Case.In);
        Click();
        EXPECT_EQ(Reports, (std::vector<std::string>{Case.Reported}));
        EXPECT_EQ(Form->Log().Count(), 0U);
        EXPECT_EQ(Form->ConnectButton()->text(), "Connect");
        EXPECT_EQ(Form->Run().InCom().State(), TComState::Closed);
        EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
    }
}

TEST_F(WindowTest, ConnectDisconnectConnectReusesBothPortObjects)
{
    Ports.Add(7);
    Ports.Add(9);
    // The addresses are taken before the first Connect and compared after the second, which shows
    // that reconnecting opens the same objects and does not replace them.
    TCom* const In = &Form->Run().InCom();
    TCom* const Out = &Form->Run().OutCom();
    Choose(1, "9");
    Click();
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Open);
    EXPECT_EQ(Form->Run().InCom().State(), TComState::Closed); // Send Pairs leaves the in port alone
    Click();
    EXPECT_EQ(Form->ConnectButton()->text(), "Connect");
    EXPECT_FALSE(Form->Run().TestTime().Enabled());
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
    // The second run switches to echo, so the out port is reopened and the in port opens for the
    // first time.
    Choose(0, "9", "7");
    Click();
    EXPECT_EQ(&Form->Run().InCom(), In);
    EXPECT_EQ(&Form->Run().OutCom(), Out);
    EXPECT_EQ(Form->Run().InCom().State(), TComState::Open);
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Open);
    Click();
    const auto Lines = LogLines();
    ASSERT_EQ(Lines.size(), 4U);
    EXPECT_TRUE(Stamped(Lines[0], "Connected, testing..."));
    EXPECT_TRUE(Stamped(Lines[1], "Disconnected."));
    EXPECT_TRUE(Stamped(Lines[2], "Connected, testing..."));
    EXPECT_TRUE(Stamped(Lines[3], "Disconnected."));
    EXPECT_EQ(Form->Run().InCom().State(), TComState::Closed);
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
}

TEST_F(WindowTest, ChangingTheFieldsDuringARunChangesNothingUntilTheNextStart)
{
    Ports.Add(9);
    Choose(1, "9");
    Click();
    // Neither 12 nor 13 has a device, so a run that took up the new fields would lose its open
    // port.
    Choose(0, "12", "13");
    testsupport::Spin(30ms);
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Open);
    EXPECT_EQ(Form->ConnectButton()->text(), "Disconnect");
    Click();
    EXPECT_EQ(Form->Run().OutCom().State(), TComState::Closed);
}

} // namespace
