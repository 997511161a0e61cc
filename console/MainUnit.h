#pragma once
// Unit MainUnit: the one window, the start and stop of a test run, the state
// the two tests share, and the log.
//
// A run: ConnectClick opens the port or ports the chosen test needs at 19200
// baud, resets the shared state, gives TestTime the test's tick handler
// (DuplexTestTimeTimer or PairTestTimeTimer) at 1 ms, and turns the button into
// Disconnect; DisconnectClick closes both ports and stops TestTime. The button's
// click handler is swapped at run time; there is no separate run flag.

#include "RunObserver.h"
#include "comport/Com.h"
#include "runtime/TickTimer.h"

#include <QMargins>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QGroupBox;
class QTimer;
class TLogModel;

namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget {
public:
    explicit TMainForm(QWidget* Parent = nullptr);
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;
    ~TMainForm() override;

    // Event handlers, named after their control and event.
    void FormCreate();
    void ConnectClick();
    void DisconnectClick();
    void InComLine(const std::string& Line);
    void DuplexTestTimeTimer();
    void PairTestTimeTimer();

    // Controls, named after their job.
    [[nodiscard]] QLineEdit* OutPortEdit() const;
    [[nodiscard]] QLineEdit* InPortEdit() const;
    [[nodiscard]] QPushButton* ConnectButton() const;
    [[nodiscard]] QListView* MainList() const;
    [[nodiscard]] QLabel* LatestLabel() const;
    [[nodiscard]] QGroupBox* TestRadios() const;
    [[nodiscard]] runtime::TTimer& TestTime() { return FTestTime; }
    [[nodiscard]] TLogModel& Log() const { return *FLog; }

    // The selected test: 0 Echo Test, 1 Send Pairs, -1 none.
    [[nodiscard]] int TestRadiosItemIndex() const;
    void SetTestRadiosItemIndex(int Index);

    // The bytes of LatestLabel's caption. A change is painted at once when
    // nothing was painted in the last LatestLabelPaintLag ms; changes that
    // come faster are painted together at the end of that time.
    [[nodiscard]] const std::string& LatestLabelCaption() const { return FLatestCaption; }
    static constexpr int LatestLabelPaintLag = 200;

    // The front end that hears the run's account (not owned; null for none).
    void SetRunObserver(TRunObserver* Observer) { FRunObserver = Observer; }

    // The selected log lines as shown, one a line: what Copy puts on the clipboard.
    [[nodiscard]] QString SelectedLogText() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    // Runs an entry point of the event loop: an exception ends it there and
    // goes to the observer, or to the application's error report.
    void RunGuarded(const runtime::TNotifyEvent& Handler);
    // The log's lines from Row on, as shown.
    [[nodiscard]] std::vector<QString> LogSince(std::size_t Row) const;
    void AppendLine(const std::string& Line);
    // LogStamp + Text, the stamp kept apart as the locale's own characters.
    void AppendStamped(const std::string& Text);
    void SetLatestLabelCaption(const std::string& Caption);
    void PaintLatestLabel();
    void CopyLogSelection();
    void StartRun(runtime::TNotifyEvent TestTick);
    void ReportConnectFailure(bool Opened, TCom& Com, int Port);
    void SetConnectButtonClick(runtime::TNotifyEvent Handler);
    void ShowPortDevice(QLineEdit* Edit);

    std::unique_ptr<Ui::TMainForm> FUi;
    TLogModel* FLog;
    QButtonGroup* FTestRadiosGroup;
    runtime::TTimer FTestTime;
    runtime::TNotifyEvent FConnectButtonClick;
    std::string FLatestCaption;
    QTimer* FLatestLabelPaint;
    std::chrono::steady_clock::time_point FLatestLabelPainted;
    // The anchored controls' distances from the right and bottom edges, as the
    // window description leaves them.
    QMargins FListMargins;
    QMargins FLatestLabelMargins;
    std::unique_ptr<TCom> FInCom;
    std::unique_ptr<TCom> FOutCom;
    bool FCentred = false;
    TRunObserver* FRunObserver = nullptr;
};

// The window; set while one exists.
extern TMainForm* MainForm;

// State shared by the two tests. The port objects are created by FormCreate
// and owned by the form, which lives until the program ends.
extern TCom* InCom;
extern TCom* OutCom;
extern std::string LatestSent;
extern std::string LatestReceived;
extern bool ReplyArrived;

// "[" + local date + " " + local time + "] " in the user's locale, as UTF-8.
std::string LogStamp();
