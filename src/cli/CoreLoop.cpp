#include "CoreLoop.h"

#include "base/QuitSignals.h"

#include <cstdio>

namespace {

void QuietQt(QtMsgType Type, const QMessageLogContext& /*Context*/, const QString& Message)
{
    if (Type == QtFatalMsg)
        std::fprintf(stderr, "portbench-cli: %s\n", Message.toLocal8Bit().constData());
}

} // namespace

std::unique_ptr<QCoreApplication> StartCoreLoop(int& argc, char** argv)
{
    qInstallMessageHandler(QuietQt);
    auto Application = std::make_unique<QCoreApplication>(argc, argv);
    base::QuitOnTerminationSignals();
    return Application;
}
