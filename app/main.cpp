// portbench: tests serial ports and the devices or cables on them.

#include "console/MainUnit.h"
#include "platform/QuitSignals.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // 1. The application object; its title is the program file's name.
    QApplication Application(argc, argv);
    // A termination signal closes down as the window would, releasing the ports.
    platform::QuitOnTerminationSignals();
    // 2. The one window, whose creation makes the two port objects.
    TMainForm Form;
    Form.show();
    // 3. The message loop, until the window is closed.
    return QApplication::exec();
}
