#pragma once
// The application's one error report.
//
// Qt is not exception-safe, so every entry point the event loop calls (a click,
// a tick, a notifier) runs its handler through RunHandler: an exception ends
// the handler there and is reported, and the loop goes on.
//
// The default report is a modal critical message box titled with the
// application's name, showing the message with a full stop added when it does
// not end in one. SetOnException replaces it (an application-wide hook, as the
// application object offers; tests use it to capture reports).

#include <exception>
#include <functional>
#include <string>

namespace platform {

using TExceptionEvent = std::function<void(const std::string& Message)>;

// The text the report shows for Message.
std::string ReportText(const std::string& Message);

void HandleException(const std::exception& E);
void SetOnException(TExceptionEvent Handler);

// Runs Handler; an exception that leaves it goes to HandleException.
void RunHandler(const std::function<void()>& Handler);

} // namespace platform
