/*
 * Catches what leaves a handler and passes its message to one receiver. RunHandler prefers the
 * Report given for that call, then HandleException takes over with the process-wide hook, and
 * standard error is the last resort. Only the standard error path adds the closing full stop here;
 * Report and the hook get the bare message.
 */
#include "ErrorReport.h"

#include "Exceptions.h"

#include <cstdio>
#include <stdexcept>

namespace base {
namespace {

TExceptionEvent& OnException()
{
    // Built on first use, so the order in which static objects are constructed does not matter.
    static TExceptionEvent Handler;
    return Handler;
}

// Our own errors keep their bytes whole; others have only what().
std::string MessageOf(const std::exception& E)
{
    const auto* Ours = dynamic_cast<const EError*>(&E);
    return Ours != nullptr ? Ours->Message() : std::string(E.what());
}

void PrintException(const std::string& Message)
{
    const std::string Text = ReportText(Message) + "\n";
    std::fwrite(Text.data(), 1, Text.size(), stderr);
}

} // namespace

std::string ReportText(const std::string& Message)
{
    // An empty message becomes a lone "."; back() must not be called on it, hence the order of the
    // tests.
    if (!Message.empty() && Message.back() == '.')
        return Message;
    return Message + '.';
}

void SetOnException(TExceptionEvent Handler) { OnException() = std::move(Handler); }

void HandleException(const std::exception& E)
{
    // Copied so that a hook which replaces itself does not destroy the running call.
    const TExceptionEvent Hook = OnException();
    if (Hook)
        Hook(MessageOf(E));
    else
        PrintException(MessageOf(E));
}

// nullptr becomes an empty Report, which sends the message on to HandleException.
void RunHandler(const std::function<void()>& Handler) { RunHandler(Handler, nullptr); }

void RunHandler(const std::function<void()>& Handler, const TExceptionEvent& Report)
{
    const auto Reported = [&Report](const std::exception& E) {
        if (Report)
            Report(MessageOf(E));
        else
            HandleException(E);
    };
    try {
        if (Handler)
            Handler();
    } catch (const std::exception& E) {
        Reported(E);
    } catch (...) {
        // A thrown value that is no std::exception carries no text to read, so a fixed message
        // takes the same path.
        Reported(std::runtime_error("Unknown error"));
    }
}

} // namespace base
