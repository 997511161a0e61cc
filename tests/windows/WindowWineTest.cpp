// The Win32 window in this process, driven through its controls as a user
// would (click, type, choose), against the virtual device in echo mode on
// COM9 and COM7: the layout of the window description, a run of each test,
// a port that will not open, and the error box.

#include "MainForm.h"
#include "Pump.h"
#include "WindowLayout.h"
#include "base/ErrorReport.h"
#include "base/WideText.h"
#include "window/ErrorBox.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

std::wstring Text(HWND Window)
{
    std::wstring T(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
    T.resize(static_cast<std::size_t>(::GetWindowTextW(Window, T.data(), static_cast<int>(T.size()))));
    return T;
}

std::vector<std::string> LogLines(HWND List)
{
    std::vector<std::string> Lines;
    const auto Count = static_cast<int>(::SendMessageW(List, LB_GETCOUNT, 0, 0));
    for (int I = 0; I < Count; ++I) {
        const auto Length = static_cast<std::size_t>(::SendMessageW(List, LB_GETTEXTLEN, I, 0));
        std::wstring Line(Length + 1, L'\0');
        ::SendMessageW(List, LB_GETTEXT, I, reinterpret_cast<LPARAM>(Line.data()));
        Line.resize(Length);
        Lines.emplace_back(Line.begin(), Line.end()); // the log's own texts are ASCII
    }
    return Lines;
}

// Where a control stands in its window's client area.
RECT Place(HWND Control)
{
    RECT R{};
    ::GetWindowRect(Control, &R);
    ::MapWindowPoints(nullptr, ::GetParent(Control), reinterpret_cast<POINT*>(&R), 2);
    return R;
}

void ExpectAt(HWND Control, const layout::TPlace& P, int DLeft = 0, int DTop = 0)
{
    const RECT R = Place(Control);
    EXPECT_EQ(R.left, P.Left + DLeft);
    EXPECT_EQ(R.top, P.Top + DTop);
    EXPECT_EQ(R.right - R.left, P.Width);
    EXPECT_EQ(R.bottom - R.top, P.Height);
}

// For EnumChildWindows: the text of a static control with any, into the wstring at Into.
BOOL CALLBACK StaticText(HWND Child, LPARAM Into)
{
    wchar_t Class[16] = {};
    ::GetClassNameW(Child, Class, 16);
    if (std::wstring(Class) == L"Static" && !Text(Child).empty())
        *reinterpret_cast<std::wstring*>(Into) = Text(Child);
    return TRUE;
}

void Click(HWND Button) { ::SendMessageW(Button, BM_CLICK, 0, 0); }

void Type(HWND Edit, const wchar_t* What) { ::SetWindowTextW(Edit, What); }

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::SetOnException(ShowErrorBox);
        Form = std::make_unique<TMainForm>();
        Form->Show();
        wintest::PumpFor(100);
    }
    void TearDown() override
    {
        Form.reset();
        base::SetOnException(nullptr);
    }
    bool PumpUntilLines(std::size_t Count, int Milliseconds)
    {
        return wintest::PumpUntil([this, Count] { return LogLines(Form->MainList()).size() >= Count; },
                                  Milliseconds, Take());
    }
    [[nodiscard]] wintest::TTake Take() const
    {
        return [this](MSG& Message) { return Form->TakeMessage(Message); };
    }
    std::unique_ptr<TMainForm> Form;
};

// Keys as the user presses them: down in order, up in reverse.
void Press(std::initializer_list<WORD> Keys)
{
    std::vector<INPUT> Inputs;
    for (const WORD K : Keys) {
        INPUT In{};
        In.type = INPUT_KEYBOARD;
        In.ki.wVk = K;
        Inputs.push_back(In);
    }
    for (auto K = std::rbegin(Keys); K != std::rend(Keys); ++K) {
        INPUT In{};
        In.type = INPUT_KEYBOARD;
        In.ki.wVk = *K;
        In.ki.dwFlags = KEYEVENTF_KEYUP;
        Inputs.push_back(In);
    }
    ::SendInput(static_cast<UINT>(Inputs.size()), Inputs.data(), sizeof(INPUT));
}

std::wstring ClipboardText()
{
    std::wstring Text;
    if (::OpenClipboard(nullptr) == FALSE)
        return Text;
    if (HANDLE Data = ::GetClipboardData(CF_UNICODETEXT)) {
        Text = static_cast<const wchar_t*>(::GlobalLock(Data));
        ::GlobalUnlock(Data);
    }
    ::CloseClipboard();
    return Text;
}

TEST_F(WindowTest, StandsAsTheWindowDescriptionPutsIt)
{
    RECT Outer{};
    ::GetWindowRect(Form->Handle(), &Outer);
    EXPECT_EQ(Outer.right - Outer.left, 385);
    EXPECT_EQ(Outer.bottom - Outer.top, 308);
    EXPECT_EQ(Text(Form->Handle()), L" ");
    ExpectAt(Form->OutPortEdit(), layout::OutPortEdit);
    ExpectAt(Form->InPortEdit(), layout::InPortEdit);
    ExpectAt(Form->ConnectButton(), layout::ConnectButton);
    ExpectAt(Form->TestRadios(), layout::TestRadios);
    ExpectAt(Form->EchoTestRadio(), layout::EchoTestRadio, layout::TestRadios.Left, layout::TestRadios.Top);
    ExpectAt(Form->SendPairsRadio(), layout::SendPairsRadio, layout::TestRadios.Left, layout::TestRadios.Top);
    // The anchored two keep their distances from the client area's edges.
    RECT Client{};
    ::GetClientRect(Form->Handle(), &Client);
    const RECT List = Place(Form->MainList());
    EXPECT_EQ(List.left, layout::MainList.Left);
    EXPECT_EQ(List.top, layout::MainList.Top);
    EXPECT_EQ(Client.right - List.right,
              layout::TMainForm.Width - layout::MainList.Left - layout::MainList.Width);
    EXPECT_EQ(Client.bottom - List.bottom,
              layout::TMainForm.Height - layout::MainList.Top - layout::MainList.Height);
    const RECT Label = Place(Form->LatestLabel());
    EXPECT_EQ(Client.bottom - Label.top, layout::TMainForm.Height - layout::LatestLabel.Top);
    EXPECT_EQ(Label.bottom - Label.top, layout::LatestLabel.Height);
    // Grown by 100 x 50, only those two follow.
    ::SetWindowPos(Form->Handle(), nullptr, 0, 0, 485, 358, SWP_NOMOVE | SWP_NOZORDER);
    wintest::PumpFor(50);
    const RECT Grown = Place(Form->MainList());
    EXPECT_EQ(Grown.right - Grown.left, List.right - List.left + 100);
    EXPECT_EQ(Grown.bottom - Grown.top, List.bottom - List.top + 50);
    ExpectAt(Form->ConnectButton(), layout::ConnectButton);
    // The design's face and size.
    LOGFONTW Font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Form->MainList(), WM_GETFONT, 0, 0)), sizeof Font,
                 &Font);
    EXPECT_EQ(std::wstring(Font.lfFaceName), L"MS Sans Serif");
    EXPECT_EQ(Font.lfHeight, -11);
}

TEST_F(WindowTest, StartsWithTheDesignsDefaults)
{
    EXPECT_EQ(Text(Form->OutPortEdit()), L"9");
    EXPECT_EQ(Text(Form->InPortEdit()), L"7");
    EXPECT_EQ(Text(Form->ConnectButton()), L"Connect");
    EXPECT_EQ(Form->TestRadiosItemIndex(), 1);
    EXPECT_EQ(Text(Form->TestRadios()), L"Test");
    EXPECT_EQ(Text(Form->EchoTestRadio()), L"Echo Test");
    EXPECT_EQ(Text(Form->SendPairsRadio()), L"Send Pairs");
    EXPECT_TRUE(LogLines(Form->MainList()).empty());
    EXPECT_EQ(Text(Form->LatestLabel()), L"");
    // Tab goes from the out port to the in port, the button, the log and the test.
    ::SetFocus(Form->OutPortEdit());
    std::vector<HWND> Order{Form->OutPortEdit()};
    for (int I = 0; I < 4; ++I)
        Order.push_back(::GetNextDlgTabItem(Form->Handle(), Order.back(), FALSE));
    EXPECT_EQ(Order, (std::vector<HWND>{Form->OutPortEdit(), Form->InPortEdit(), Form->ConnectButton(),
                                        Form->MainList(), Form->SendPairsRadio()}));
}

TEST_F(WindowTest, AnEchoRunLogsCleanlyUntilDisconnect)
{
    Click(Form->EchoTestRadio());
    EXPECT_EQ(Form->TestRadiosItemIndex(), 0);
    Click(Form->ConnectButton());
    EXPECT_EQ(Text(Form->ConnectButton()), L"Disconnect");
    // Probes go out and come back; a second of it.
    wintest::PumpFor(1200);
    const std::regex Probe(R"(\d+=\d+,\d+,\d+,\d+)");
    EXPECT_TRUE(std::regex_match(Form->LatestLabelCaption(), Probe)) << Form->LatestLabelCaption();
    Click(Form->ConnectButton());
    EXPECT_EQ(Text(Form->ConnectButton()), L"Connect");
    const std::vector<std::string> Lines = LogLines(Form->MainList());
    ASSERT_EQ(Lines.size(), 2U);
    EXPECT_TRUE(std::regex_match(Lines[0], std::regex(R"(\[.+\] Connected, testing\.\.\.)"))) << Lines[0];
    EXPECT_TRUE(std::regex_match(Lines[1], std::regex(R"(\[.+\] Disconnected\.)"))) << Lines[1];
    const std::wstring Shown = Text(Form->LatestLabel());
    EXPECT_EQ(std::string(Shown.begin(), Shown.end()), Form->LatestLabelCaption());
}

// Ctrl+A and Ctrl+C in the log copy its lines as shown, one a line.
TEST_F(WindowTest, TheLogCopiesByKey)
{
    Click(Form->ConnectButton());
    Click(Form->ConnectButton());
    const std::vector<std::string> Lines = LogLines(Form->MainList());
    ASSERT_EQ(Lines.size(), 2U);
    ::SetForegroundWindow(Form->Handle());
    ::SetFocus(Form->MainList());
    Press({VK_CONTROL, 'A'});
    Press({VK_CONTROL, 'C'});
    const std::wstring Expected = std::wstring(Lines[0].begin(), Lines[0].end()) + L"\r\n"
                                + std::wstring(Lines[1].begin(), Lines[1].end()) + L"\r\n";
    EXPECT_TRUE(wintest::PumpUntil([&Expected] { return ClipboardText() == Expected; }, 3000, Take()))
        << std::string(Expected.begin(), Expected.end());
}

TEST_F(WindowTest, SendPairsPlaysTheRecordedPairEachSecond)
{
    Click(Form->ConnectButton());
    wintest::PumpFor(1300);
    Click(Form->ConnectButton());
    EXPECT_EQ(Form->LatestLabelCaption().rfind("$GPRMC,191152.699,", 0), 0U) << Form->LatestLabelCaption();
    EXPECT_EQ(LogLines(Form->MainList()).size(), 2U);
}

// The tooltip describes what the number leads to, from the port inventory,
// as the Qt window's does: the device the system names behind it.
TEST_F(WindowTest, APortFieldsTipDescribesTheDevice)
{
    Type(Form->OutPortEdit(), L"9");
    const std::wstring Tip = Form->PortTip(Form->OutPortEdit());
    EXPECT_EQ(Tip.rfind(L"COM9: \\\\.\\COM9 (", 0), 0U) << base::Utf8(Tip);
    EXPECT_EQ(Tip.find(L"absent"), std::wstring::npos) << base::Utf8(Tip);
}

TEST_F(WindowTest, APortThatWillNotOpenLogsTheDesignsTwoLines)
{
    Click(Form->EchoTestRadio());
    Type(Form->InPortEdit(), L"42");
    Click(Form->ConnectButton());
    EXPECT_EQ(LogLines(Form->MainList()),
              (std::vector<std::string>{"Failed to connect to COM42.",
                                        "Please check the settings and try again."}));
    EXPECT_EQ(Text(Form->ConnectButton()), L"Connect");
    EXPECT_NE(
        Form->PortTip(Form->InPortEdit()).find(L"COM42: \\\\.\\COM42, absent\nThe last Connect failed: "),
        std::wstring::npos);
    // The out port, which opened, was closed again: it opens now.
    Type(Form->InPortEdit(), L"7");
    Click(Form->ConnectButton());
    EXPECT_EQ(Text(Form->ConnectButton()), L"Disconnect");
    Click(Form->ConnectButton());
}

// The error box: found while it is up, read and closed from a tick of its loop.
TEST_F(WindowTest, APortTextThatIsNoNumberShowsTheErrorBox)
{
    Type(Form->OutPortEdit(), L"9x");
    std::wstring Caption;
    std::wstring Message;
    base::TTimer Closer;
    Closer.SetInterval(50);
    Closer.SetOnTimer([&] {
        HWND Box = ::FindWindowW(L"#32770", nullptr);
        if (Box == nullptr)
            return;
        Caption = Text(Box);
        // The message is the box's one static control with text.
        ::EnumChildWindows(Box, StaticText, reinterpret_cast<LPARAM>(&Message));
        ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
        Closer.SetEnabled(false);
    });
    Click(Form->ConnectButton());
    Closer.SetEnabled(false);
    EXPECT_EQ(Message, L"'9x' is not a valid integer value.");
    EXPECT_EQ(Caption, L"window_tests");
    EXPECT_TRUE(LogLines(Form->MainList()).empty());
    EXPECT_EQ(Text(Form->ConnectButton()), L"Connect");
}

} // namespace
