#pragma once
// Unit MainUnit on Windows: the one window as Win32 controls, on the same
// controller as the Qt window (window/FormController.h), which reads its
// fields, starts and stops the run and hands it what the run reports: the
// log for MainList, the latest probe or sentence for LatestLabel. It holds no
// test logic.
//
// The controls stand where the window description (MainUnit.ui) puts them,
// with its captions, read from it at build time (WindowLayout.h); MainList
// and LatestLabel follow the window's size, the rest keep their place.

#include "run/TestRun.h"
#include "window/FormController.h"

#include <windows.h>

#include <memory>
#include <string>

class TMainForm : private TFormView {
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
    [[nodiscard]] TTestRun& Run() const { return FController->Run(); }

    // The selected test: 0 Echo Test, 1 Send Pairs, -1 none.
    [[nodiscard]] int TestRadiosItemIndex() const override;
    void SetTestRadiosItemIndex(int Index);
    // The bytes of LatestLabel's caption, painted at the controller's pace.
    [[nodiscard]] const std::string& LatestLabelCaption() const { return FController->LatestLabelCaption(); }
    static constexpr int LatestLabelPaintLag = TFormController::LatestLabelPaintLag;
    // What a port field's tooltip says now.
    [[nodiscard]] std::wstring PortTip(HWND Edit) const;

private:
    // The controls as the controller sees them.
    [[nodiscard]] std::string PortText(TPortField Field) const override;
    void SetConnectButtonCaption(const char* Caption) override;
    void AddLogLine(const TLogLine& Line) override;
    void PaintLatestLabel(const std::string& Caption) override;

    static LRESULT CALLBACK Proc(HWND Window, UINT Message, WPARAM W, LPARAM L);
    LRESULT OnMessage(UINT Message, WPARAM W, LPARAM L);
    void CreateControls();
    HWND Control(const wchar_t* Class, const wchar_t* Text, DWORD Style, int Left, int Top, int Width,
                 int Height, int Id, DWORD ExStyle = 0);
    void AddTip(HWND Edit);
    void Resized(int Width, int Height);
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
    std::unique_ptr<TFormController> FController
        = std::make_unique<TFormController>(static_cast<TFormView&>(*this));
};

// The window; set while one exists.
extern TMainForm* MainForm;
