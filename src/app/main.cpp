// portbench: tests serial ports and the devices or cables on them.

#include "base/ErrorReport.h"
#include "base/QuitSignals.h"
#include "window/ErrorBox.h"
#include "window/MainUnit.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* NoDisplay
    = "portbench: needs a display to show its window; portbench-cli runs both tests without one\n";

QtMessageHandler QtDefault = nullptr;

// Qt's messages, but for two that say nothing to a user: the runtime folder
// (which the window does not use) and the plugin advice after a display that
// cannot be reached, which would end in an abort; that one gets our own
// words and status instead.
void Messages(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (Type == QtFatalMsg
        && Message.contains(QStringLiteral("no Qt platform plugin could be initialized"))) {
        const char* Display = std::getenv("DISPLAY");
        std::fprintf(stderr, "portbench: cannot reach the display%s%s%s\n%s",
                     Display != nullptr ? " (DISPLAY=" : "", Display != nullptr ? Display : "",
                     Display != nullptr ? ")" : "", NoDisplay);
        std::_Exit(1); // nothing is open yet
    }
    if (Type == QtWarningMsg && Message.startsWith(QStringLiteral("QStandardPaths: ")))
        return;
    if (QtDefault != nullptr)
        QtDefault(Type, Context, Message);
}

} // namespace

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
        std::fputs(NoDisplay, stderr);
        return 1;
    }
    QtDefault = qInstallMessageHandler(Messages);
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
