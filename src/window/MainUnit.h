#pragma once
// Unit MainUnit: the one window. It reads its fields, starts and stops the
// test run (run/TestRun.h) and shows what the run reports: the log in
// MainList, the latest probe or sentence in LatestLabel. It holds no test
// logic.
//
// ConnectClick parses the port fields (in port first, for the Echo Test) and
// hands the run the ports they lead to; the button then turns into
// Disconnect. DisconnectClick stops the run. The button's click handler is
// swapped at run time; there is no separate run flag.

#include "Console.h"
#include "base/TickTimer.h"
#include "run/TestRun.h"

#include <QMargins>
#include <QWidget>

#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QGroupBox;
class TLogModel;

namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget, private TRunObserver {
public:
    explicit TMainForm(QWidget* Parent = nullptr);
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;
    ~TMainForm() override;

    // Event handlers, named after their control and event.
    void FormCreate();
    void ConnectClick();
    void DisconnectClick();

    // Controls, named after their job.
    [[nodiscard]] QLineEdit* OutPortEdit() const;
    [[nodiscard]] QLineEdit* InPortEdit() const;
    [[nodiscard]] QPushButton* ConnectButton() const;
    [[nodiscard]] QListView* MainList() const;
    [[nodiscard]] QLabel* LatestLabel() const;
    [[nodiscard]] QGroupBox* TestRadios() const;
    [[nodiscard]] TLogModel& Log() const { return *FLog; }
    // The run the window starts and stops: its ports, its timer, its state.
    [[nodiscard]] TTestRun& Run() const { return *FRun; }

    // The selected test: 0 Echo Test, 1 Send Pairs, -1 none.
    [[nodiscard]] int TestRadiosItemIndex() const;
    void SetTestRadiosItemIndex(int Index);

    // The bytes of LatestLabel's caption. A change is painted at once when
    // nothing was painted in the last LatestLabelPaintLag ms; changes that
    // come faster are painted together at the end of that time.
    [[nodiscard]] const std::string& LatestLabelCaption() const { return FLatestCaption; }
    static constexpr int LatestLabelPaintLag = 200;

    // The selected log lines as shown, one a line: what Copy puts on the clipboard.
    [[nodiscard]] QString SelectedLogText() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    // What the run reports.
    void Logged(const TLogLine& Line) override;
    void Started() override;
    void LatestChanged(const std::string& Caption) override;
    void Refused(const std::vector<TPortRefusal>& Ports) override;
    void Opened(const std::vector<TPortOpened>& Ports) override;
    void ErrorReported(const std::string& Message) override;

    // Runs an entry point of the event loop: an exception ends it there and
    // goes to the application's error report.
    static void RunGuarded(const base::TNotifyEvent& Handler);
    void SetLatestLabelCaption(const std::string& Caption);
    void PaintLatestLabel();
    void CopyLogSelection();
    void SetConnectButtonClick(base::TNotifyEvent Handler);
    void ShowPortDevice(QLineEdit* Edit);

    std::unique_ptr<Ui::TMainForm> FUi;
    TLogModel* FLog;
    QButtonGroup* FTestRadiosGroup;
    base::TNotifyEvent FConnectButtonClick;
    std::string FLatestCaption;
    TLabelPacer FLatestLabelPace;
    // The anchored controls' distances from the right and bottom edges, as the
    // window description leaves them.
    QMargins FListMargins;
    QMargins FLatestLabelMargins;
    std::unique_ptr<TTestRun> FRun;
    // Why the last Connect could not open each field's port; empty after one that could.
    std::string FOutLastConnect;
    std::string FInLastConnect;
    bool FCentred = false;
};

// The window; set while one exists.
extern TMainForm* MainForm;
