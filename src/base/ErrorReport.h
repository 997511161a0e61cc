#pragma once
// The application's one error report.
//
// Qt is not exception-safe, so every entry point the event loop calls (a click,
// a tick, a notifier) runs its handler through RunHandler: an exception ends
// the handler there and is reported, and the loop goes on.
//
// The report goes to the hook that SetOnException installs (an
// application-wide hook, as the application object offers): the window's
// program installs its message box (window/ErrorBox.h), the command-line
// companion its own report, tests a capture. Without a hook the text goes to
// standard error, so that no error is ever dropped.

#include <exception>
#include <functional>
#include <string>

namespace base {

using TExceptionEvent = std::function<void(const std::string& Message)>;

// The text the report shows for Message.
std::string ReportText(const std::string& Message);

void HandleException(const std::exception& E);
void SetOnException(TExceptionEvent Handler);

// Runs Handler; an exception that leaves it goes to HandleException.
void RunHandler(const std::function<void()>& Handler);
// The same, with the exception's message going to Report instead (to
// HandleException where Report is empty).
void RunHandler(const std::function<void()>& Handler, const TExceptionEvent& Report);

} // namespace base
