#pragma once
// What the window does, whatever its toolkit: both windows (the Qt one,
// win32/) are a TFormView of their own controls and leave the rest to one
// TFormController. ConnectClick reads the fields (the in port first, and only
// for the Echo Test) and hands the run the ports they lead to; once the run
// has started the button says Disconnect and its click stops the run. The
// button's click handler is swapped at run time; there is no separate run
// flag. Each port field keeps why the last Connect could not open its port,
// for its tooltip.

#include "base/TickTimer.h"
#include "run/RunObserver.h"
#include "run/TestRun.h"

#include <chrono>
#include <memory>
#include <string>

// The test radio group's items.
constexpr int EchoTestIndex = 0;
constexpr int SendPairsIndex = 1;

enum class TPortField { Out, In };

// A window's controls as the controller sees them.
class TFormView {
public:
    TFormView() = default;
    TFormView(const TFormView&) = delete;
    TFormView& operator=(const TFormView&) = delete;
    virtual ~TFormView() = default;

    // The selected test: EchoTestIndex, SendPairsIndex, or -1 for none.
    [[nodiscard]] virtual int TestRadiosItemIndex() const = 0;
    [[nodiscard]] virtual std::string PortText(TPortField Field) const = 0;
    virtual void SetConnectButtonCaption(const char* Caption) = 0;
    virtual void AddLogLine(const TLogLine& Line) = 0;
    virtual void PaintLatestLabel(const std::string& Caption) = 0;
};

// LatestLabel's pace: a change is painted at once when nothing was painted
// in the last Lag ms; changes that come faster are painted together at the
// end of that time. The caption changes with every probe; painting it at
// most five times a second keeps a fast echo run from spending its time on
// the label.
class TLabelPacer {
public:
    TLabelPacer(int LagMilliseconds, base::TNotifyEvent Paint);
    TLabelPacer(const TLabelPacer&) = delete;
    TLabelPacer& operator=(const TLabelPacer&) = delete;
    ~TLabelPacer() = default;

    // The caption changed: Paint now, or at the end of the lag.
    void Changed();
    // Paint now, whatever the pace (the run has stopped).
    void PaintNow();

private:
    std::chrono::milliseconds FLag;
    base::TNotifyEvent FPaint;
    base::TTimer FLater;
    std::chrono::steady_clock::time_point FPainted;
};

class TFormController : private TRunObserver {
public:
    explicit TFormController(TFormView& View);
    TFormController(const TFormController&) = delete;
    TFormController& operator=(const TFormController&) = delete;
    ~TFormController() override;

    // The handlers, named after their control and event.
    void FormCreate();
    void ConnectClick();
    void DisconnectClick();
    // The button's click: whichever of the two it stands for now. An
    // exception (a port text that is no number) leaves here.
    void ConnectButtonClick();

    // The run the window starts and stops: its ports, its timer, its state.
    [[nodiscard]] TTestRun& Run() const { return *FRun; }
    // The bytes of LatestLabel's caption; painted at LatestLabelPaintLag's pace.
    [[nodiscard]] const std::string& LatestLabelCaption() const { return FLatestCaption; }
    static constexpr int LatestLabelPaintLag = 200;
    // What a port field's tooltip says now: where its number leads on this
    // machine, looked up now so that a link made a moment ago is seen, and
    // what the last Connect found there.
    [[nodiscard]] std::string PortTip(TPortField Field) const;

private:
    void Logged(const TLogLine& Line) override;
    void Started() override;
    void LatestChanged(const std::string& Caption) override;
    void Refused(const std::vector<TPortRefusal>& Ports) override;
    void Opened(const std::vector<TPortOpened>& Ports) override;
    void ErrorReported(const std::string& Message) override;

    std::string& LastConnect(TPortRefusal::TSide Side);

    TFormView& FView;
    base::TNotifyEvent FConnectButtonClick;
    std::string FLatestCaption;
    TLabelPacer FLatestLabelPace;
    std::unique_ptr<TTestRun> FRun;
    // Why the last Connect could not open each field's port, or the stale
    // locks it took over; empty after one that opened it cleanly.
    std::string FOutLastConnect;
    std::string FInLastConnect;
};
