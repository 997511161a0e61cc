#pragma once
// TTestRun: a test run, free of any window. It owns the two port objects
// (InCom, whose line handler is InComLine, and OutCom), the test timer
// TestTime, the two tests' tick handlers, and the state they share
// (LatestSent, LatestReceived, ReplyArrived). Front ends start and stop it
// and hear it through TRunObserver; the window and the companion drive this
// same object.
//
// Connect opens the port or ports the chosen test needs (in port first),
// switches them to 19200 baud (or to the line format SetLine gave, refusing a
// port whose driver did not take it), resets the shared state, gives TestTime the
// test's tick handler at 1 ms and logs "Connected, testing...". When a port
// would not open it logs "Failed to connect to <name>." for each, then the
// advice line, closes what did open and reports why. Disconnect closes both
// ports, stops TestTime and logs "Disconnected.".
//
// The port objects live as long as the run: a second Connect reuses them, and
// text that InCom had not yet delivered stays for the next run.

#include "RunObserver.h"
#include "TestKind.h"
#include "base/TickTimer.h"
#include "port/Com.h"
#include "portnames/PortChoice.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TTestRun {
public:
    explicit TTestRun(const serial::TDeviceDriver& Driver = serial::SystemDriver());
    TTestRun(const TTestRun&) = delete;
    TTestRun& operator=(const TTestRun&) = delete;
    ~TTestRun() = default;

    // The front end that hears the run (not owned; null for none).
    void SetObserver(TRunObserver* Observer) { FObserver = Observer; }

    // Alone: a port that other processes have open too is refused, not only
    // reported (the companion's --exclusive). Off unless set.
    void SetAlone(bool Alone) { FAlone = Alone; }
    // The line format the ports run at, checked against what the driver took
    // (a port whose driver did not take it is refused, LineRefused); none for
    // the design's 19200 7E1, set as the driver will. None unless set.
    void SetLine(std::optional<serial::TLineSettings> Line) { FLine = Line; }
    [[nodiscard]] const std::optional<serial::TLineSettings>& Line() const { return FLine; }
    // The line the out port's driver holds while connected (a pseudo-terminal
    // keeps no parity nor 7 data bits, whatever it was asked); none otherwise.
    [[nodiscard]] std::optional<serial::TLineSettings> HeldLine() const { return FOutCom.HeldLine(); }
    // How long a probe waits for its reply, in ms (the design's second unless set).
    void SetReplyWait(int Milliseconds) { FReplyWait = Milliseconds; }
    // Send Pairs stamps each pair with this clock's UTC time and date (the
    // recorded pair as it is unless set).
    void SetPairClock(std::function<std::chrono::system_clock::time_point()> Clock)
    {
        FPairClock = std::move(Clock);
    }
    // What ends a reply on InCom (a carriage return unless set).
    void SetLineEnd(const std::string& End) { FInCom.SetLineEnd(End); }

    // True when the run started. In is not opened for Send Pairs.
    bool Connect(TTest Test, const portnames::TPortChoice& Out, const portnames::TPortChoice& In);
    void Disconnect();

    // For a front end that outlasts a port's going away (the companion's
    // --reconnect); the window never calls them. Suspend stops the test and
    // closes both ports, logging nothing; what was in flight is forgotten.
    // Resume opens the ports again as Connect opens them, drops what waited
    // in them, and goes on at once with a new probe or pair, logging nothing;
    // false, with why, where a port would not open (then none is left open).
    void Suspend();
    bool Resume(TTest Test, const portnames::TPortChoice& Out, const portnames::TPortChoice& In,
                std::vector<TPortRefusal>& Why);

    // Handlers, named after their port or timer and event.
    void InComLine(const std::string& Line);
    void DuplexTestTimeTimer();
    void PairTestTimeTimer();

    [[nodiscard]] TCom& InCom() { return FInCom; }
    [[nodiscard]] TCom& OutCom() { return FOutCom; }
    [[nodiscard]] base::TTimer& TestTime() { return FTestTime; }
    [[nodiscard]] const std::string& LatestSent() const { return FLatestSent; }
    [[nodiscard]] const std::string& LatestReceived() const { return FLatestReceived; }
    [[nodiscard]] bool ReplyArrived() const { return FReplyArrived; }

private:
    void StartRun(base::TNotifyEvent TestTick);
    // A line to the observer's log; Stamped opens a report with LogStamp.
    void Log(const TLogLine& Line);
    static TLogLine Stamped(const std::string& Text);
    void SetLatest(const std::string& Caption);
    void Refuse(const std::vector<TPortRefusal>& Refusals);
    // Com opened at Path, at the run's line: refused as OpenElsewhere where the run is to be
    // alone and is not, as LineRefused where the driver did not take the line asked.
    serial::TOpenResult Open(TCom& Com, const std::string& Path);

    TCom FInCom;
    TCom FOutCom;
    base::TTimer FTestTime;
    std::string FLatestSent;
    std::string FLatestReceived;
    bool FReplyArrived = false;
    TRunObserver* FObserver = nullptr;
    bool FAlone = false;
    int FReplyWait = 1000;
    std::function<std::chrono::system_clock::time_point()> FPairClock;
    std::optional<serial::TLineSettings> FLine;
};
