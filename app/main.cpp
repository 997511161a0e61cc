// portbench: tests serial ports and the devices or cables on them.

#include "console/ErrorBox.h"
#include "console/MainUnit.h"
#include "runtime/ErrorReport.h"
#include "runtime/QuitSignals.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // 1. The application object; its title is the program file's name.
    QApplication Application(argc, argv);
    // A termination signal closes down as the window would, releasing the ports.
    runtime::QuitOnTerminationSignals();
    // An exception that leaves a handler is shown in a message box.
    runtime::SetOnException(ShowErrorBox);
    // 2. The one window, whose creation makes the two port objects.
    TMainForm Form;
    Form.show();
    // 3. The message loop, until the window is closed.
    return QApplication::exec();
}
