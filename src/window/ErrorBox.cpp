/*
 * Shows the message in a modal box, returning once the user closes it.
 */
#include "ErrorBox.h"

#include "base/ErrorReport.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowErrorBox(const std::string& Message)
{
    QMessageBox Box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(base::ReportText(Message)), QMessageBox::Ok);
    // Keeps Qt from rendering markup-like messages as rich text.
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}
