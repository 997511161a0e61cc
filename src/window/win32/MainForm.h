#pragma once
// Unit MainUnit on Windows: the one window as Win32 controls, on the same
// run as the Qt window (run/TestRun.h). It reads its fields, starts and stops
// the run and shows what the run reports: the log in MainList, the latest
// probe or sentence in LatestLabel. It holds no test logic.
//
// The controls stand where the window description (MainUnit.ui) puts them,
// read from it at build time (WindowLayout.h); MainList and LatestLabel
// follow the window's size, the rest keep their place. The button's click
// handler is swapped at run time; there is no separate run flag.

#include "base/TickTimer.h"
#include "run/TestRun.h"
#include "window/Console.h"

#include <windows.h>

#include <memory>
#include <string>

class TMainForm : private TRunObserver {
public:
    TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;
    ~TMainForm() override;

    // Event handlers, named after their control and event.
    void FormCreate();
    void ConnectClick();
    void DisconnectClick();

    // Shows the window in the centre of the screen.
    void Show(int How = SW_SHOWNORMAL);
    // What the message loop hands the window first: Tab between the
    // controls, Copy and Select All in the log. True when it took Message.
    bool TakeMessage(MSG& Message);

    // The window and its controls, named after their job.
    [[nodiscard]] HWND Handle() const { return FWindow; }
    [[nodiscard]] HWND OutPortEdit() const { return FOutPortEdit; }
    [[nodiscard]] HWND InPortEdit() const { return FInPortEdit; }
    [[nodiscard]] HWND ConnectButton() const { return FConnectButton; }
    [[nodiscard]] HWND MainList() const { return FMainList; }
    [[nodiscard]] HWND LatestLabel() const { return FLatestLabel; }
    [[nodiscard]] HWND TestRadios() const { return FTestRadios; }
    [[nodiscard]] HWND EchoTestRadio() const { return FEchoTestRadio; }
    [[nodiscard]] HWND SendPairsRadio() const { return FSendPairsRadio; }
    [[nodiscard]] TTestRun& Run() const { return *FRun; }

    // The selected test: 0 Echo Test, 1 Send Pairs, -1 none.
    [[nodiscard]] int TestRadiosItemIndex() const;
    void SetTestRadiosItemIndex(int Index);
    // The bytes of LatestLabel's caption. A change is painted at once when
    // nothing was painted in the last LatestLabelPaintLag ms; changes that
    // come faster are painted together at the end of that time.
    [[nodiscard]] const std::string& LatestLabelCaption() const { return FLatestCaption; }
    static constexpr int LatestLabelPaintLag = 200;
    // What a port field's tooltip says now.
    [[nodiscard]] std::wstring PortTip(HWND Edit) const;

private:
    // What the run reports.
    void Logged(const TLogLine& Line) override;
    void Started() override;
    void LatestChanged(const std::string& Caption) override;
    void Refused(const std::vector<TPortRefusal>& Ports) override;
    void ErrorReported(const std::string& Message) override;

    static LRESULT CALLBACK Proc(HWND Window, UINT Message, WPARAM W, LPARAM L);
    LRESULT OnMessage(UINT Message, WPARAM W, LPARAM L);
    void CreateControls();
    HWND Control(const wchar_t* Class, const wchar_t* Text, DWORD Style, int Left, int Top, int Width,
                 int Height, int Id, DWORD ExStyle = 0);
    void AddTip(HWND Edit);
    void Resized(int Width, int Height);
    void SetConnectButtonClick(base::TNotifyEvent Handler);
    void SetLatestLabelCaption(const std::string& Caption);
    void PaintLatestLabel();
    void CopyLogSelection();

    HWND FWindow = nullptr;
    HFONT FFont = nullptr;
    HWND FOutPortEdit = nullptr;
    HWND FInPortEdit = nullptr;
    HWND FConnectButton = nullptr;
    HWND FMainList = nullptr;
    HWND FLatestLabel = nullptr;
    HWND FTestRadios = nullptr;
    HWND FEchoTestRadio = nullptr;
    HWND FSendPairsRadio = nullptr;
    HWND FTips = nullptr;
    // The text of the tip showing now; the tooltip reads it after we return.
    std::wstring FTipText;
    HACCEL FKeys = nullptr;
    base::TNotifyEvent FConnectButtonClick;
    std::string FLatestCaption;
    TLabelPacer FLatestLabelPace{LatestLabelPaintLag, [this] { PaintLatestLabel(); }};
    std::unique_ptr<TTestRun> FRun;
    // Why the last Connect could not open each field's port; empty after one that could.
    std::string FOutLastConnect;
    std::string FInLastConnect;
};

// The window; set while one exists.
extern TMainForm* MainForm;
