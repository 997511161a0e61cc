/*
 * Builds the main window from plain Win32 controls and ties it to its controller. User actions
 * arrive as window messages: Proc finds the object behind the window handle, and OnMessage hands
 * clicks, menu commands, tip requests and size changes to the controller or to a helper here. In
 * the other direction the controller reads the port texts and the chosen test, and writes the
 * button caption, the log lines and the latest label, through small methods that talk to the
 * controls. FWindow is the shared state to watch: it is null until creation has returned and again
 * once the window is destroyed, and Proc relies on that. The message loop has to offer each
 * message to TakeMessage before dispatching it, or shortcuts and Tab do nothing.
 */
#include "MainForm.h"

#include "LogList.h"
#include "WideText.h"
#include "WindowLayout.h"
#include "base/ByteText.h"
#include "base/ErrorReport.h"
#include "base/Exceptions.h"
#include "base/IntText.h"
#include "portnames/InventoryText.h"
#include "portnames/PortChoice.h"
#include "portnames/PortText.h"

#include <commctrl.h>
#include <string>
#include <windowsx.h>

// Set late in the constructor and cleared by the destructor, so it still points at the object
// after the user has closed the window.
TMainForm* MainForm = nullptr;

namespace {

// Copy and Select All are commands, not controls: the context menu and the shortcut keys send the
// same two ids. Starting at 100 keeps clear of IDOK (1) and IDCANCEL (2), which dialog keyboard
// handling can send for Enter and Escape.
enum TId : int {
    IdOutPortEdit = 100,
    IdInPortEdit,
    IdConnectButton,
    IdMainList,
    IdLatestLabel,
    IdTestRadios,
    IdEchoTestRadio,
    IdSendPairsRadio,
    IdLabel1,
    IdLabel2,
    IdCopy,
    IdSelectAll,
};

const wchar_t* const FormClass = L"TMainForm";

// A control's caption as the window description has it.
std::wstring Caption(const layout::TPlace& Place) { return win32::Wide(Place.Text); }

// The design's outer size: its client area and the ordinary sizeable frame.
SIZE OuterSize() { return {385, 308}; }

} // namespace

// The order matters: class, font and window come first, then the controls that need both, and
// FormCreate last, when the controls the controller's calls reach exist.
TMainForm::TMainForm()
{
    // A static, so the class is registered once however many forms are made; a second registration
    // under the same name would fail.
    static const ATOM Class = [] {
        WNDCLASSW C{};
        C.lpfnWndProc = Proc;
        C.hInstance = ::GetModuleHandleW(nullptr);
        C.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        C.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        C.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        C.lpszClassName = FormClass;
        return ::RegisterClassW(&C);
    }();
    // Registers the common control classes, among them the tooltip class that CreateControls uses.
    INITCOMMONCONTROLSEX Common{sizeof Common, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&Common);
    // "MS Sans Serif" at 8 points: 11 pixels high at 96 dpi.
    FFont = ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    const SIZE Outer = OuterSize();
    // The last argument, this, comes back in WM_NCCREATE, where Proc stores it with the window.
    FWindow = ::CreateWindowExW(0, FormClass, Caption(layout::TMainForm).c_str(), WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, Outer.cx, Outer.cy, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    if (Class == 0 || FWindow == nullptr)
        throw base::EOutOfResources("Error creating window");
    CreateControls();
    // Copy and Select All in the log, by key.
    ACCEL Keys[] = {{FCONTROL | FVIRTKEY, 'C', IdCopy}, {FCONTROL | FVIRTKEY, 'A', IdSelectAll}};
    // A null table is tolerated: TakeMessage then skips the shortcuts, and the context menu still
    // offers both commands.
    FKeys = ::CreateAcceleratorTableW(Keys, 2);
    MainForm = this;
    FormCreate();
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
    // The controller and its run go first, while the window they report to is whole.
    FController.reset();
    if (FKeys != nullptr)
        ::DestroyAcceleratorTable(FKeys);
    // Null when the user has already closed the window. Otherwise the stored pointer is cleared
    // first, so that Proc gives the WM_DESTROY sent here to the default handling and no quit
    // message is posted.
    if (FWindow != nullptr) {
        ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
        ::DestroyWindow(FWindow);
    }
    // Deleted after the window, since the controls use this font as long as they live.
    if (FFont != nullptr)
        ::DeleteObject(FFont);
}

HWND TMainForm::Control(const wchar_t* Class, const wchar_t* Text, DWORD Style, int Left, int Top, int Width,
                        int Height, int Id, DWORD ExStyle)
{
    // For a child window the menu argument carries the control's id, which WM_COMMAND later
    // reports.
    HWND Window = ::CreateWindowExW(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, Left, Top, Width,
                                    Height, FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (Window == nullptr)
        throw base::EOutOfResources("Error creating window");
    ::SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    return Window;
}

// Dialog keys follow the stacking order, which starts out as the order of creation. Raising the
// edits near the end therefore changes the tab order too: the in port is finally put just behind
// the out port, so that the out port stays first.
void TMainForm::CreateControls()
{
    // Made in tab order: the out port, the in port, the button, the log, the test.
    layout::TPlace P = layout::OutPortEdit;
    FOutPortEdit = Control(L"EDIT", Caption(P).c_str(), WS_TABSTOP | ES_AUTOHSCROLL, P.Left, P.Top, P.Width,
                           P.Height, IdOutPortEdit, WS_EX_CLIENTEDGE);
    P = layout::InPortEdit;
    FInPortEdit = Control(L"EDIT", Caption(P).c_str(), WS_TABSTOP | ES_AUTOHSCROLL, P.Left, P.Top, P.Width,
                          P.Height, IdInPortEdit, WS_EX_CLIENTEDGE);
    P = layout::ConnectButton;
    FConnectButton = Control(L"BUTTON", Caption(P).c_str(), WS_TABSTOP | BS_PUSHBUTTON, P.Left, P.Top,
                             P.Width, P.Height, IdConnectButton);
    P = layout::MainList;
    // Without LBS_NOINTEGRALHEIGHT the list would shrink to whole rows and miss the height Resized
    // gives it. LBS_EXTENDEDSEL allows the multiple selection that Copy and Select All work on.
    FMainList
        = Control(L"LISTBOX", L"",
                  WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                  P.Left, P.Top, P.Width, P.Height, IdMainList, WS_EX_CLIENTEDGE);
    ::SendMessageW(FMainList, LB_SETITEMHEIGHT, 0, 13);
    P = layout::LatestLabel;
    // SS_NOPREFIX shows an ampersand in the caption as it is, instead of underlining the next
    // character.
    FLatestLabel = Control(L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, P.Left, P.Top, P.Width, P.Height,
                           IdLatestLabel);
    // The radio buttons are children of the form, not of the group box, so the box's position is
    // added to theirs.
    const layout::TPlace Box = layout::TestRadios;
    P = layout::EchoTestRadio;
    // WS_GROUP here opens the radio group and WS_GROUP on the box closes it, so a click on one of
    // the two radios clears just the other.
    FEchoTestRadio = Control(L"BUTTON", Caption(P).c_str(), WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON,
                             Box.Left + P.Left, Box.Top + P.Top, P.Width, P.Height, IdEchoTestRadio);
    P = layout::SendPairsRadio;
    FSendPairsRadio = Control(L"BUTTON", Caption(P).c_str(), BS_AUTORADIOBUTTON, Box.Left + P.Left,
                              Box.Top + P.Top, P.Width, P.Height, IdSendPairsRadio);
    FTestRadios = Control(L"BUTTON", Caption(Box).c_str(), BS_GROUPBOX | WS_GROUP, Box.Left, Box.Top,
                          Box.Width, Box.Height, IdTestRadios);
    // The labels, centred both ways, take no focus.
    P = layout::Label2;
    Control(L"STATIC", Caption(P).c_str(), SS_CENTER | SS_CENTERIMAGE, P.Left, P.Top, P.Width, P.Height,
            IdLabel2);
    P = layout::Label1;
    Control(L"STATIC", Caption(P).c_str(), SS_CENTER | SS_CENTERIMAGE, P.Left, P.Top, P.Width, P.Height,
            IdLabel1);
    // The edits stay above the labels that overlap them by a pixel.
    ::SetWindowPos(FOutPortEdit, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(FInPortEdit, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(FInPortEdit, FOutPortEdit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetTestRadiosItemIndex(SendPairsIndex);
    FTips = ::CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // Without a tooltip window the form works on, only without tips. Setting a maximum width also
    // lets a tip span several lines.
    if (FTips != nullptr) {
        ::SendMessageW(FTips, TTM_SETMAXTIPWIDTH, 0, 600);
        AddTip(FOutPortEdit);
        AddTip(FInPortEdit);
    }
    RECT Client{};
    ::GetClientRect(FWindow, &Client);
    // The WM_SIZE sent during creation went to the default handling, as FWindow was still null, so
    // the first layout is done here.
    Resized(Client.right, Client.bottom);
}

void TMainForm::AddTip(HWND Edit)
{
    // The tool is named by the edit's own handle, and the tooltip watches that edit's mouse
    // messages itself. The callback text makes it ask FWindow with TTN_GETDISPINFO whenever it
    // needs the words.
    TOOLINFOW Tool{};
    Tool.cbSize = sizeof Tool;
    Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    Tool.hwnd = FWindow;
    Tool.uId = reinterpret_cast<UINT_PTR>(Edit);
    Tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(FTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
}

void TMainForm::Show(int How)
{
    RECT Frame{};
    ::GetWindowRect(FWindow, &Frame);
    RECT Work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &Work, 0);
    // Centres the frame in the primary screen's work area: a 385 by 308 window in a 1920 by 1040
    // area starts at 767, 366.
    const int Width = Frame.right - Frame.left;
    const int Height = Frame.bottom - Frame.top;
    ::SetWindowPos(FWindow, nullptr, Work.left + (Work.right - Work.left - Width) / 2,
                   Work.top + (Work.bottom - Work.top - Height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(FWindow, How);
    ::UpdateWindow(FWindow);
}

// True means the message has been dealt with and must not be dispatched again. The shortcuts count
// only while the log has the focus, so Ctrl+C and Ctrl+A in a port edit stay with that edit.
bool TMainForm::TakeMessage(MSG& Message)
{
    if (FKeys != nullptr && ::GetFocus() == FMainList
        && ::TranslateAcceleratorW(FWindow, FKeys, &Message) != 0)
        return true;
    return ::IsDialogMessageW(FWindow, &Message) != FALSE;
}

int TMainForm::TestRadiosItemIndex() const
{
    if (::SendMessageW(FEchoTestRadio, BM_GETCHECK, 0, 0) == BST_CHECKED)
        return EchoTestIndex;
    if (::SendMessageW(FSendPairsRadio, BM_GETCHECK, 0, 0) == BST_CHECKED)
        return SendPairsIndex;
    return -1;
}

// BM_SETCHECK does not clear the other radio, so both are set. An index that is neither test, such
// as -1, leaves none chosen.
void TMainForm::SetTestRadiosItemIndex(int Index)
{
    ::SendMessageW(FEchoTestRadio, BM_SETCHECK, Index == EchoTestIndex ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(FSendPairsRadio, BM_SETCHECK, Index == SendPairsIndex ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TMainForm::FormCreate() { FController->FormCreate(); }
void TMainForm::ConnectClick() { FController->ConnectClick(); }
void TMainForm::DisconnectClick() { FController->DisconnectClick(); }

std::string TMainForm::PortText(TPortField Field) const
{
    return win32::WindowText(Field == TPortField::In ? FInPortEdit : FOutPortEdit);
}

void TMainForm::SetConnectButtonCaption(const char* Caption)
{
    ::SetWindowTextW(FConnectButton, win32::Wide(Caption).c_str());
}

void TMainForm::AddLogLine(const TLogLine& Line) { win32::AddLogLine(FMainList, Line.Text, Line.StampBytes); }

void TMainForm::PaintLatestLabel(const std::string& Caption)
{
    ::SetWindowTextW(FLatestLabel, win32::Wide(base::ShownLine(Caption, 0)).c_str());
}

void TMainForm::CopyLogSelection()
{
    // OnMessage calls this through RunHandler, where the exception ends.
    if (!win32::CopyText(FWindow, win32::SelectedLines(FMainList)))
        throw base::EError("Cannot open clipboard");
}

std::wstring TMainForm::PortTip(HWND Edit) const
{
    return win32::Wide(FController->PortTip(Edit == FInPortEdit ? TPortField::In : TPortField::Out));
}

// For example, in a form designed 300 wide with a list 280 wide, 20 stay free: at a width of 400
// the list becomes 380.
void TMainForm::Resized(int Width, int Height)
{
    // MainList is anchored to all four sides, LatestLabel to left, right and
    // bottom: each keeps its distances from the edges of the designed client area.
    const layout::TPlace& Form = layout::TMainForm;
    const layout::TPlace& L = layout::MainList;
    ::MoveWindow(FMainList, L.Left, L.Top, Width - (Form.Width - L.Width), Height - (Form.Height - L.Height),
                 TRUE);
    const layout::TPlace& B = layout::LatestLabel;
    ::MoveWindow(FLatestLabel, B.Left, Height - (Form.Height - B.Top), Width - (Form.Width - B.Width),
                 B.Height, TRUE);
}

LRESULT CALLBACK TMainForm::Proc(HWND Window, UINT Message, WPARAM W, LPARAM L)
{
    if (Message == WM_NCCREATE) {
        auto* Create = reinterpret_cast<CREATESTRUCTW*>(L);
        ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Self = reinterpret_cast<TMainForm*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    // Default handling covers messages before WM_NCCREATE, those during creation, and those after
    // WM_DESTROY, such as WM_NCDESTROY.
    if (Self == nullptr || Self->FWindow == nullptr)
        return ::DefWindowProcW(Window, Message, W, L);
    return Self->OnMessage(Message, W, L);
}

LRESULT TMainForm::OnMessage(UINT Message, WPARAM W, LPARAM L)
{
    switch (Message) {
    case WM_COMMAND:
        if (LOWORD(W) == IdConnectButton && HIWORD(W) == BN_CLICKED) {
            // RunHandler keeps an exception from unwinding through the system code that called
            // Proc.
            base::RunHandler([this] { FController->ConnectButtonClick(); });
            return 0;
        }
        // The high word is not checked: it is 0 from the menu and 1 from a shortcut key.
        if (LOWORD(W) == IdCopy) {
            base::RunHandler([this] { CopyLogSelection(); });
            return 0;
        }
        if (LOWORD(W) == IdSelectAll) {
            ::SendMessageW(FMainList, LB_SETSEL, TRUE, -1);
            return 0;
        }
        break;
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(W) == FMainList) {
            // The choice arrives as a WM_COMMAND of its own, so the menu can be destroyed as soon
            // as tracking ends.
            HMENU Menu = ::CreatePopupMenu();
            ::AppendMenuW(Menu, MF_STRING, IdCopy, L"&Copy\tCtrl+C");
            ::AppendMenuW(Menu, MF_STRING, IdSelectAll, L"Select &All\tCtrl+A");
            // Read as signed values, since a screen left of or above the primary one has negative
            // coordinates.
            POINT At{GET_X_LPARAM(L), GET_Y_LPARAM(L)};
            // Both are -1 when the menu was asked for by keyboard; it then opens at the list's top
            // left corner.
            if (At.x == -1 && At.y == -1) {
                At = {0, 0};
                ::ClientToScreen(FMainList, &At);
            }
            ::TrackPopupMenu(Menu, TPM_RIGHTBUTTON, At.x, At.y, 0, FWindow, nullptr);
            ::DestroyMenu(Menu);
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* Header = reinterpret_cast<NMHDR*>(L);
        if (Header->hwndFrom == FTips && Header->code == TTN_GETDISPINFOW) {
            // Looked up as the tip is about to show, so that it is current.
            auto* Info = reinterpret_cast<NMTTDISPINFOW*>(L);
            // Kept in a member because the tooltip reads the text through the pointer after this
            // handler has returned.
            FTipText = PortTip(reinterpret_cast<HWND>(Header->idFrom));
            Info->lpszText = FTipText.data();
            return 0;
        }
        break;
    }
    case WM_SIZE: Resized(LOWORD(L), HIWORD(L)); return 0;
    case WM_CLOSE: ::DestroyWindow(FWindow); return 0;
    case WM_DESTROY:
        // Tells the destructor that there is no window left to destroy. Only the window is gone
        // here; the object lives on while the quit message ends the loop.
        FWindow = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default: break;
    }
    return ::DefWindowProcW(FWindow, Message, W, L);
}
