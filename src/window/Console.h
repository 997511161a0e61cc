#pragma once
// What the window does with its fields and the run's reports, whatever the
// toolkit: both windows (the Qt one, win32/) call these, so that the order
// the fields are read in, the words a port field keeps and the label's pace
// are one piece of code.

#include "base/TickTimer.h"
#include "run/RunObserver.h"
#include "run/TestRun.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// The test radio group's items.
constexpr int EchoTestIndex = 0;
constexpr int SendPairsIndex = 1;

// What a Connect click hands the run.
struct TConnectRequest {
    TTest Test = TTest::Pairs;
    portnames::TPortChoice Out;
    portnames::TPortChoice In;
};

// The run a click of Connect asks for, from the selected item and the fields'
// texts, or none where no test is selected. The in port's text is read
// first, and only for the Echo Test; a text that is no number raises
// EConvertError here, before any port is opened.
std::optional<TConnectRequest> ConnectRequest(int TestIndex, const std::function<std::string()>& InText,
                                              const std::function<std::string()>& OutText);

// What a port field keeps, for its tooltip, about a port the last Connect could not open.
std::string RefusalNote(const TPortRefusal& Refusal);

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
