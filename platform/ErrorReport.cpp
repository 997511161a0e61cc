/*
 * Turns exceptions that escape a handler into a message for the user. RunHandler catches whatever
 * its handler throws and passes it to HandleException, which gives the text to the installed hook
 * or, when none is set, to a modal message box. The hook gets the message as it is; only the box
 * adds a closing full stop.
 */
#include "ErrorReport.h"

#include "Exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace platform {
namespace {

TExceptionEvent& OnException()
{
    static TExceptionEvent Handler;
    return Handler;
}

void ShowException(const std::string& Message)
{
    QMessageBox Box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(ReportText(Message)), QMessageBox::Ok);
    // Plain text keeps Qt from rendering a message that contains tags as rich text.
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}

} // namespace

std::string ReportText(const std::string& Message)
{
    // "Port busy" becomes "Port busy.", and an empty message becomes ".".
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
        ShowException(Message);
}

void RunHandler(const std::function<void()>& Handler)
{
    try {
        if (Handler)
            Handler();
    } catch (const std::exception& E) {
        HandleException(E);
    } catch (...) {
        HandleException(std::runtime_error("Unknown error"));
    }
}

} // namespace platform
