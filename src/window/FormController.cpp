/*
 * Turns the window's clicks into the start and stop of a test run, and the run's reports into log
 * lines, a paced caption and tooltip notes. FormCreate has to come before the first click, since
 * it makes the run that the click handlers use. The button's stored handler is the only record
 * here of whether a click connects or disconnects: Started and DisconnectClick swap it together
 * with the button's caption. Reports about ports gather in one note per side, which PortTip adds
 * to a fresh look at the machine's ports.
 */
#include "FormController.h"

#include "base/ErrorReport.h"
#include "base/Exceptions.h"
#include "base/IntText.h"
#include "portnames/InventoryText.h"
#include "portnames/PortChoice.h"
#include "portnames/PortText.h"

TLabelPacer::TLabelPacer(int LagMilliseconds, base::TNotifyEvent Paint)
    : FLag(LagMilliseconds), FPaint(std::move(Paint))
{
    FLater.SetEnabled(false);
    FLater.SetOnTimer([this] { PaintNow(); });
}

void TLabelPacer::Changed()
{
    // A paint is already due and will show the newest caption, so restarting the timer here would
    // only put it off under steady changes.
    if (FLater.Enabled())
        return;
    const auto Since = std::chrono::steady_clock::now() - FPainted;
    if (Since >= FLag) {
        PaintNow();
        return;
    }
    // With a lag of 200 ms and a paint 50.4 ms ago, 149.6 ms remain and the timer gets 150.
    // Rounding up keeps the interval at 1 or more.
    FLater.SetInterval(
        static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(FLag - Since).count()));
    FLater.SetEnabled(true);
}

void TLabelPacer::PaintNow()
{
    // Makes the timer fire once per lag, and cancels a pending paint when the call comes from
    // elsewhere.
    FLater.SetEnabled(false);
    FPainted = std::chrono::steady_clock::now();
    FPaint();
}

TFormController::TFormController(TFormView& View)
    : FView(View), FLatestLabelPace(LatestLabelPaintLag, [this] { FView.PaintLatestLabel(FLatestCaption); })
{
    FConnectButtonClick = [this] { ConnectClick(); };
}

TFormController::~TFormController()
{
    // The run's ports and timers go first, while the window they report to is whole.
    FRun.reset();
}

void TFormController::FormCreate()
{
    // The run makes the two port objects, which live as long as the window.
    FRun = std::make_unique<TTestRun>();
    FRun->SetObserver(this);
}

void TFormController::ConnectButtonClick()
{
    // A copy: the handler swaps itself for the other one.
    const base::TNotifyEvent Handler = FConnectButtonClick;
    Handler();
}

void TFormController::ConnectClick()
{
    const int Test = FView.TestRadiosItemIndex();
    if (Test != EchoTestIndex && Test != SendPairsIndex)
        return;
    // A text that is no number raises EConvertError here, before any port is opened.
    portnames::TPortChoice In;
    if (Test == EchoTestIndex)
        In = portnames::ComChoice(base::StrToInt(FView.PortText(TPortField::In)));
    // Both numbers are converted before the notes are cleared, so a mistyped port leaves the
    // earlier notes and the run untouched.
    const portnames::TPortChoice Out = portnames::ComChoice(base::StrToInt(FView.PortText(TPortField::Out)));
    FOutLastConnect.clear();
    FInLastConnect.clear();
    FRun->Connect(Test == EchoTestIndex ? TTest::Echo : TTest::Pairs, Out, In);
}

void TFormController::Started()
{
    FView.SetConnectButtonCaption("Disconnect");
    FConnectButtonClick = [this] { DisconnectClick(); };
}

void TFormController::DisconnectClick()
{
    FView.SetConnectButtonCaption("Connect");
    FConnectButtonClick = [this] { ConnectClick(); };
    // The run has stopped: the label shows its last caption now.
    FLatestLabelPace.PaintNow();
    FRun->Disconnect();
}

void TFormController::Logged(const TLogLine& Line) { FView.AddLogLine(Line); }

void TFormController::LatestChanged(const std::string& Caption)
{
    // Stored first, because Changed may paint at once and the paint reads this field.
    FLatestCaption = Caption;
    FLatestLabelPace.Changed();
}

void TFormController::ErrorReported(const std::string& Message)
{
    base::HandleException(base::EError(Message));
}

std::string& TFormController::LastConnect(TPortRefusal::TSide Side)
{
    return Side == TPortRefusal::TSide::In ? FInLastConnect : FOutLastConnect;
}

void TFormController::Refused(const std::vector<TPortRefusal>& Ports)
{
    for (const TPortRefusal& R : Ports)
        LastConnect(R.Side)
            = "The last Connect failed: " + portnames::OpenFailureText(R.Port, R.Why, R.Other);
}

void TFormController::Opened(const std::vector<TPortOpened>& Ports)
{
    for (const TPortOpened& P : Ports) {
        std::string& Note = LastConnect(P.Side);
        // Opened appends where Refused overwrites: two findings on one port give two lines, with
        // no newline before the first.
        const auto Add = [&Note](const std::string& Text) {
            Note += (Note.empty() ? "" : "\n") + std::string("The last Connect: ") + Text;
        };
        for (const serial::TStaleLock& L : P.Why.TakenOver)
            Add(portnames::TakeoverText(P.Port, L));
        if (!P.Why.Openers.empty())
            Add(portnames::SharedText(P.Port, P.Why.Openers));
    }
}

std::string TFormController::PortTip(TPortField Field) const
{
    unsigned Port = 0;
    try {
        Port = portnames::PortNumber(base::StrToInt(FView.PortText(Field)));
    } catch (const base::EConvertError&) {
        // Returns without the last Connect's note, which belongs to a port number the field no
        // longer shows.
        return "Not a port number";
    }
    const std::string& Found = Field == TPortField::Out ? FOutLastConnect : FInLastConnect;
    const std::string Note = Found.empty() ? std::string() : "\n" + Found;
    try {
        return portnames::DescribeCom(portnames::TPortInventory(portnames::SystemRoots()), Port) + Note;
    } catch (const std::exception& E) {
        // A folder that changed while it was read: say so rather than stay silent.
        return "COM" + std::to_string(Port) + ": the ports could not be read (" + E.what() + ")";
    }
}
