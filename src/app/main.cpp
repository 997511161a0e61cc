// portbench: tests serial ports and the devices or cables on them.

#include "base/ErrorReport.h"
#include "base/QuitSignals.h"
#include "window/ErrorBox.h"
#include "window/MainUnit.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    // 0. The window takes no arguments; --version is the one thing it answers,
    // and without any display it says what to use instead of failing in Qt.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("portbench " PORTBENCH_VERSION);
        return 0;
    }
    const auto Set = [](const char* Name) {
        const char* Value = std::getenv(Name);
        return Value != nullptr && *Value != '\0';
    };
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fputs(
            "portbench: needs a display to show its window; portbench-cli runs both tests without one\n",
            stderr);
        return 1;
    }
    // 1. The application object; its title is the program file's name.
    QApplication Application(argc, argv);
    // A termination signal closes down as the window would, releasing the ports.
    base::QuitOnTerminationSignals();
    // An exception that leaves a handler is shown in a message box.
    base::SetOnException(ShowErrorBox);
    // 2. The one window, whose creation makes the two port objects.
    TMainForm Form;
    Form.show();
    // 3. The message loop, until the window is closed.
    return QApplication::exec();
}
