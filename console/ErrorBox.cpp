/*
 * Shows an error in a modal box and returns once it is closed.
 */
#include "ErrorBox.h"

#include "runtime/ErrorReport.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowErrorBox(const std::string& Message)
{
    QMessageBox Box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(runtime::ReportText(Message)), QMessageBox::Ok);
    // Keeps markup in a message literal.
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}
