#pragma once
// Unit MainUnit: the one window, as Qt widgets. Its controller
// (FormController.h) reads its fields, starts and stops the test run and
// hands it what the run reports: the log for MainList, the latest probe or
// sentence for LatestLabel. It holds no test logic.

#include "FormController.h"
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

class TMainForm : public QWidget, private TFormView {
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
    [[nodiscard]] TTestRun& Run() const { return FController->Run(); }

    // The selected test: 0 Echo Test, 1 Send Pairs, -1 none.
    [[nodiscard]] int TestRadiosItemIndex() const override;
    void SetTestRadiosItemIndex(int Index);

    // The bytes of LatestLabel's caption, painted at the controller's pace.
    [[nodiscard]] const std::string& LatestLabelCaption() const { return FController->LatestLabelCaption(); }
    static constexpr int LatestLabelPaintLag = TFormController::LatestLabelPaintLag;

    // The selected log lines as shown, one a line: what Copy puts on the clipboard.
    [[nodiscard]] QString SelectedLogText() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    // The controls as the controller sees them.
    [[nodiscard]] std::string PortText(TPortField Field) const override;
    void SetConnectButtonCaption(const char* Caption) override;
    void AddLogLine(const TLogLine& Line) override;
    void PaintLatestLabel(const std::string& Caption) override;

    // Runs an entry point of the event loop: an exception ends it there and
    // goes to the application's error report.
    static void RunGuarded(const base::TNotifyEvent& Handler);
    void CopyLogSelection();

    std::unique_ptr<Ui::TMainForm> FUi;
    TLogModel* FLog;
    QButtonGroup* FTestRadiosGroup;
    std::unique_ptr<TFormController> FController;
    // The anchored controls' distances from the right and bottom edges, as the
    // window description leaves them.
    QMargins FListMargins;
    QMargins FLatestLabelMargins;
    bool FCentred = false;
};

// The window; set while one exists.
extern TMainForm* MainForm;
