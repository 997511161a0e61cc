/*
 * Runs the program on Qt's event loop, which lives as long as the caller keeps the returned
 * object.
 */
#include "CoreLoop.h"

#include "base/QuitSignals.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void QuietQt(QtMsgType Type, const QMessageLogContext& /*Context*/, const QString& Message)
{
    // Lesser messages are dropped; Qt aborts after a fatal one.
    if (Type == QtFatalMsg)
        std::fprintf(stderr, "portbench-cli: %s\n", Message.toLocal8Bit().constData());
}

class TQtCoreLoop final : public TCoreLoop {
public:
    // Qt keeps the reference to argc, so the caller's variable must outlive this object.
    TQtCoreLoop(int& argc, char** argv) : FApplication(argc, argv) {}

private:
    QCoreApplication FApplication;
};

} // namespace

std::unique_ptr<TCoreLoop> StartCoreLoop(int& argc, char** argv)
{
    qInstallMessageHandler(QuietQt);
    auto Loop = std::make_unique<TQtCoreLoop>(argc, argv);
    base::QuitOnTerminationSignals();
    return Loop;
}
