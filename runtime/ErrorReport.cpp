/*
 * Ends exceptions at the edge of a handler and reports them. RunHandler catches, HandleException
 * picks the message, and the text goes to the hook set by SetOnException or, without one, to
 * standard error. The hook is shared by the whole process.
 */
#include "ErrorReport.h"

#include "Exceptions.h"

#include <cstdio>
#include <stdexcept>

namespace runtime {
namespace {

TExceptionEvent& OnException()
{
    // Built on first use, so a hook can be set even while other static objects are still being
    // constructed.
    static TExceptionEvent Handler;
    return Handler;
}

void PrintException(const std::string& Message)
{
    const std::string Text = ReportText(Message) + "\n";
    // Written by length, so a zero byte in the message does not cut it short.
    std::fwrite(Text.data(), 1, Text.size(), stderr);
}

} // namespace

std::string ReportText(const std::string& Message)
{
    if (!Message.empty() && Message.back() == '.')
        return Message;
    return Message + '.';
}

void SetOnException(TExceptionEvent Handler) { OnException() = std::move(Handler); }

void HandleException(const std::exception& E)
{
    // Copied so that a hook which replaces itself does not destroy the running call.
    const auto* Ours = dynamic_cast<const EError*>(&E);
    const std::string Message = Ours != nullptr ? Ours->Message() : std::string(E.what());
    const TExceptionEvent Hook = OnException();
    if (Hook)
        Hook(Message);
    else
        PrintException(Message);
}

void RunHandler(const std::function<void()>& Handler)
{
    try {
        // An empty handler is skipped; calling it would throw std::bad_function_call and report an
        // error.
        if (Handler)
            Handler();
    } catch (const std::exception& E) {
        HandleException(E);
    } catch (...) {
        HandleException(std::runtime_error("Unknown error"));
    }
}

} // namespace runtime
