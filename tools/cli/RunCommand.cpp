#include "RunCommand.h"

#include "RunRecord.h"
#include "console/LogModel.h"
#include "console/MainUnit.h"
#include "runtime/ErrorReport.h"
#include "runtime/QuitSignals.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

void Print(FILE* To, const QString& Text)
{
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, static_cast<std::size_t>(Bytes.size()), To);
    std::fputc('\n', To);
    std::fflush(To);
}

} // namespace

int RunTest(const TRunOptions& Options, int& argc, char** argv)
{
    // 1. The console, on a platform that needs no display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication Application(argc, argv);
    runtime::QuitOnTerminationSignals();
    TMainForm Form;
    TRunRecord Record(Options.Echo ? TRunRecord::TTest::Echo : TRunRecord::TTest::Pairs, Form.Log());
    Form.SetRunObserver(&Record);

    // 2. Log lines go out as they are logged; those of a failed start go to
    // standard error, with the report of a port text that is not a number.
    bool Started = false;
    std::vector<QString> Held;
    QObject::connect(&Form.Log(), &QAbstractItemModel::rowsInserted, &Form,
                     [&](const QModelIndex&, int First, int Last) {
                         for (int Row = First; Row <= Last; ++Row) {
                             const QString Line = Form.Log().Shown(static_cast<std::size_t>(Row));
                             if (Started)
                                 Print(stdout, Line);
                             else
                                 Held.push_back(Line);
                         }
                     });
    std::string Report;
    runtime::SetOnException([&](const std::string& Message) { Report = runtime::ReportText(Message); });

    // 3. Connect, as the window's button does.
    Form.SetTestRadiosItemIndex(Options.Echo ? 0 : 1);
    Form.OutPortEdit()->setText(QString::fromStdString(Options.Out));
    Form.InPortEdit()->setText(QString::fromStdString(Options.In));
    Form.ConnectButton()->click();
    if (!Report.empty()) {
        std::fprintf(stderr, "%s\n", Report.c_str());
        return 2;
    }
    Started = Form.ConnectButton()->text() == QStringLiteral("Disconnect");
    for (const QString& Line : Held)
        Print(Started ? stdout : stderr, Line);
    if (!Started)
        return 2;

    // 4. Run until the count, the time or a signal ends it; then Disconnect.
    Record.SetLimit(Options.Count, [] { QCoreApplication::quit(); });
    QTimer Stop; // an object rather than QTimer::singleShot, which clang-tidy misreads as a leak
    Stop.setSingleShot(true);
    QObject::connect(&Stop, &QTimer::timeout, &Application, &QCoreApplication::quit);
    if (Options.Duration > 0)
        Stop.start(static_cast<int>(Options.Duration * 1000));
    QApplication::exec();
    Form.SetRunObserver(nullptr);
    Form.ConnectButton()->click();
    Record.Finish();
    runtime::SetOnException(nullptr);

    // 5. The summary, the report, the verdict.
    std::fputs(Record.Summary().c_str(), stderr);
    if (!Options.JUnit.empty()) {
        std::ofstream Out(Options.JUnit);
        Out << Record.JUnit(std::string(Options.Echo ? "echo COM" + Options.Out + " to COM" + Options.In
                                                     : "pairs on COM" + Options.Out));
        if (!Out) {
            std::fprintf(stderr, "portbench-cli: cannot write %s\n", Options.JUnit.c_str());
            return 2;
        }
    }
    return Record.Failed() ? 1 : 0;
}
