/*
 * Starts, suspends, resumes and ends a run over two ports and one timer. Connect opens what the
 * test needs and hands StartRun the tick to repeat; from then on the timer drives the run, and
 * received lines come in through the handler set at construction. Both Connect and Resume go
 * through Open, which also decides whether a port that did open may be used. The observer may be
 * null, so calls to it are guarded here.
 */
#include "TestRun.h"

#include "base/ErrorReport.h"
#include "base/Exceptions.h"
#include "base/LogStamp.h"
#include "serial/LineFormat.h"
#include "serial/WireFormat.h"

TTestRun::TTestRun(const serial::TDeviceDriver& Driver) : FInCom(Driver), FOutCom(Driver)
{
    // The handler keeps this, which stays valid because a run can be neither copied nor moved.
    FInCom.SetOnLine([this](const std::string& Line) { InComLine(Line); });
    // Disabled until a run starts; 50 ms is the interval it has before any.
    FTestTime.SetEnabled(false);
    FTestTime.SetInterval(50);
}

TLogLine TTestRun::Stamped(const std::string& Text)
{
    // Taken once, so that StampBytes measures the very stamp put in front of Text.
    const std::string Stamp = base::LogStamp();
    return {Stamp + Text, Stamp.size()};
}

void TTestRun::Log(const TLogLine& Line)
{
    if (FObserver != nullptr)
        FObserver->Logged(Line);
}

void TTestRun::SetLatest(const std::string& Caption)
{
    if (FObserver != nullptr)
        FObserver->LatestChanged(Caption);
}

bool TTestRun::Connect(TTest Test, const portnames::TPortChoice& Out, const portnames::TPortChoice& In)
{
    const auto Failed = [this](const portnames::TPortChoice& Port) {
        Log({"Failed to connect to " + Port.Name + ".", 0});
    };
    if (Test == TTest::Pairs) {
        const serial::TOpenResult OutWhy = Open(FOutCom, Out.Path);
        if (OutWhy) {
            if (FObserver != nullptr)
                FObserver->Opened({{TPortRefusal::TSide::Out, Out, OutWhy}});
            StartRun([this] { PairTestTimeTimer(); });
            return true;
        }
        Failed(Out);
        // In was not opened for this test; it goes along only as the run's other port.
        Refuse({{TPortRefusal::TSide::Out, Out, OutWhy, In}});
        return false;
    }
    // The out port is tried even when the in port failed, so that one Connect can report both.
    const serial::TOpenResult InWhy = Open(FInCom, In.Path);
    serial::TOpenResult OutWhy = Open(FOutCom, Out.Path);
    if (InWhy && OutWhy) {
        if (FObserver != nullptr)
            FObserver->Opened(
                {{TPortRefusal::TSide::In, In, InWhy}, {TPortRefusal::TSide::Out, Out, OutWhy}});
        StartRun([this] { DuplexTestTimeTimer(); });
        return true;
    }
    // The in port holds the device the out port names, under whatever name.
    if (InWhy && OutWhy.Error == serial::TOpenError::HeldExclusively && serial::SameDevice(Out.Path, In.Path))
        OutWhy = serial::TOpenResult::Of(serial::TOpenError::SameDevice);
    // A port of the pair that did open is closed again silently.
    std::vector<TPortRefusal> Refusals;
    // A result tests true when its port opened: that port is closed, and the one that failed is
    // logged and listed.
    if (InWhy) {
        FInCom.Close();
    } else {
        Failed(In);
        Refusals.push_back({TPortRefusal::TSide::In, In, InWhy, Out});
    }
    if (OutWhy) {
        FOutCom.Close();
    } else {
        Failed(Out);
        Refusals.push_back({TPortRefusal::TSide::Out, Out, OutWhy, In});
    }
    Refuse(Refusals);
    return false;
}

serial::TOpenResult TTestRun::Open(TCom& Com, const std::string& Path)
{
    serial::TOpenResult Why = Com.Open(Path);
    if (Why && FAlone && !Why.Openers.empty()) {
        Com.Close();
        // With Error set the result counts as a refusal, so the next test returns it before a line
        // is set on the closed port. Openers stays filled in for the report.
        Why.Error = serial::TOpenError::OpenElsewhere;
    }
    if (!Why)
        return Why;
    if (!FLine) {
        Com.SetBaud(serial::TestBaud);
        return Why;
    }
    int Errno = 0;
    // An empty answer means the driver took the line; other text is the line it holds instead,
    // kept beside the one asked so that a front end can show both.
    if (std::string Held = Com.SetLine(*FLine, Errno); !Held.empty()) {
        Com.Close();
        Why.Error = serial::TOpenError::LineRefused;
        Why.Errno = Errno;
        Why.LineAsked = serial::LineFormatText(*FLine);
        Why.LineHeld = std::move(Held);
    }
    return Why;
}

void TTestRun::Refuse(const std::vector<TPortRefusal>& Refusals)
{
    Log({"Please check the settings and try again.", 0});
    if (FObserver != nullptr)
        FObserver->Refused(Refusals);
}

void TTestRun::StartRun(base::TNotifyEvent TestTick)
{
    // The first tick judges before anything was sent. With this true and both texts empty it finds
    // no timeout and no mismatch, unless a line left over in InCom arrives first.
    FReplyArrived = true;
    FLatestSent.clear();
    FLatestReceived.clear();
    // An exception ends the tick there and is reported; the loop goes on.
    FTestTime.SetOnTimer([this, Tick = std::move(TestTick)] {
        // Both ticks begin by setting the interval to 0, so one that throws before its end leaves
        // it there until an arriving line or a new start sets it again.
        base::RunHandler(Tick, [this](const std::string& Message) {
            if (FObserver != nullptr)
                FObserver->ErrorReported(Message);
            else
                base::HandleException(base::EError(Message));
        });
    });
    FTestTime.SetInterval(1);
    FTestTime.SetEnabled(true);
    // Heard before the line, so that a front end whose log refuses the line
    // still knows the run is on.
    if (FObserver != nullptr)
        FObserver->Started();
    Log(Stamped("Connected, testing..."));
}

void TTestRun::Suspend()
{
    FTestTime.SetEnabled(false);
    FInCom.Close();
    FOutCom.Close();
}

// The tick handler is still the one StartRun installed, so Test must be the test the run was
// connected with.
bool TTestRun::Resume(TTest Test, const portnames::TPortChoice& Out, const portnames::TPortChoice& In,
                      std::vector<TPortRefusal>& Why)
{
    Why.clear();
    if (Test == TTest::Echo) {
        if (const serial::TOpenResult InWhy = Open(FInCom, In.Path); !InWhy)
            Why.push_back({TPortRefusal::TSide::In, In, InWhy, Out});
    }
    if (const serial::TOpenResult OutWhy = Open(FOutCom, Out.Path); !OutWhy)
        Why.push_back({TPortRefusal::TSide::Out, Out, OutWhy, In});
    // One failure closes both ports, including the one that may just have opened.
    if (!Why.empty()) {
        FInCom.Close();
        FOutCom.Close();
        return false;
    }
    // A line cut short by the going away is no reply to what comes next.
    FInCom.Drop();
    // Without this reset, a probe that was unanswered at Suspend would be judged a timeout by the
    // first tick.
    FReplyArrived = true;
    FLatestSent.clear();
    FLatestReceived.clear();
    FTestTime.SetInterval(1);
    FTestTime.SetEnabled(true);
    return true;
}

void TTestRun::Disconnect()
{
    // After Send Pairs the in port was not opened by this run, so Close has to accept a port that
    // is not open.
    FInCom.Close();
    FOutCom.Close();
    FTestTime.SetEnabled(false);
    Log(Stamped("Disconnected."));
    if (FObserver != nullptr)
        FObserver->Stopped();
}
