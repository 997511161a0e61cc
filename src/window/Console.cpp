/*
 * Turns field texts into a connect request, words a refused port, and paces label painting. In the
 * pacer, Changed either paints at once or arms a timer; both ways end in PaintNow, which restarts
 * the lag.
 */
#include "Console.h"

#include "base/IntText.h"
#include "portnames/PortText.h"

std::optional<TConnectRequest> ConnectRequest(int TestIndex, const std::function<std::string()>& InText,
                                              const std::function<std::string()>& OutText)
{
    if (TestIndex != EchoTestIndex && TestIndex != SendPairsIndex)
        return std::nullopt;
    TConnectRequest Request;
    Request.Test = TestIndex == EchoTestIndex ? TTest::Echo : TTest::Pairs;
    if (Request.Test == TTest::Echo)
        Request.In = portnames::ComChoice(base::StrToInt(InText()));
    Request.Out = portnames::ComChoice(base::StrToInt(OutText()));
    return Request;
}

std::string RefusalNote(const TPortRefusal& Refusal)
{
    return "The last Connect failed: " + portnames::OpenFailureText(Refusal.Port, Refusal.Why, Refusal.Other);
}

TLabelPacer::TLabelPacer(int LagMilliseconds, base::TNotifyEvent Paint)
    : FLag(LagMilliseconds), FPaint(std::move(Paint))
{
    FLater.SetEnabled(false);
    FLater.SetOnTimer([this] { PaintNow(); });
}

void TLabelPacer::Changed()
{
    // The pending paint will cover this change too.
    if (FLater.Enabled())
        return;
    const auto Since = std::chrono::steady_clock::now() - FPainted;
    if (Since >= FLag) {
        PaintNow();
        return;
    }
    // Rounded up so the paint never precedes the lag's end: 149.7 ms left becomes 150.
    FLater.SetInterval(
        static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(FLag - Since).count()));
    FLater.SetEnabled(true);
}

void TLabelPacer::PaintNow()
{
    // Stopping the timer makes it one-shot and drops a pending paint that this one replaces.
    FLater.SetEnabled(false);
    FPainted = std::chrono::steady_clock::now();
    FPaint();
}
