#include "HeadlessRun.h"

#include "ReportFile.h"
#include "RunRecord.h"
#include "console/LogModel.h"
#include "console/MainUnit.h"
#include "runtime/ErrorReport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace {

void Print(FILE* To, const QString& Text)
{
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, static_cast<std::size_t>(Bytes.size()), To);
    std::fputc('\n', To);
    std::fflush(To);
}

std::string SuiteName(const TRunOptions& O)
{
    return O.Echo ? "echo COM" + O.Out + " to COM" + O.In : "pairs on COM" + O.Out;
}

} // namespace

int RunOnConsole(TMainForm& Form, const TRunOptions& Options, FILE* Out, FILE* Err)
{
    // 1. The record hears the run; the console hands its own handlers' errors
    // to it, and this hook takes the rest (the in port's poll timer) the same way.
    TRunRecord Record(Options.Echo ? TRunRecord::TTest::Echo : TRunRecord::TTest::Pairs, Options.Count,
                      !Options.JUnit.empty() || !Options.Timings.empty());
    Record.SetOnEnd([] { QCoreApplication::quit(); });
    Form.SetRunObserver(&Record);
    runtime::SetOnException(
        [&](const std::string& Message) { Record.ErrorReported(runtime::ReportText(Message)); });

    // 2. Log lines go out as they are logged; those of the click that starts
    // the run once it has started (a refusal's go to standard error below).
    bool Printing = false;
    std::vector<QString> Held;
    QObject::connect(&Form.Log(), &QAbstractItemModel::rowsInserted, &Form,
                     [&](const QModelIndex&, int First, int Last) {
                         for (int Row = First; Row <= Last; ++Row) {
                             const QString Line = Form.Log().Shown(static_cast<std::size_t>(Row));
                             if (Printing)
                                 Print(Out, Line);
                             else
                                 Held.push_back(Line);
                         }
                     });

    // 3. Connect, as the window's button does. A refusal goes to standard error.
    Form.SetTestRadiosItemIndex(Options.Echo ? 0 : 1);
    Form.OutPortEdit()->setText(QString::fromStdString(Options.Out));
    Form.InPortEdit()->setText(QString::fromStdString(Options.In));
    Form.ConnectButton()->click();
    if (!Record.Error().empty() || !Record.WasStarted()) {
        if (!Record.Error().empty())
            std::fprintf(Err, "%s\n", Record.Error().c_str());
        for (const QString& Line : Record.RefusalLines())
            Print(Err, Line);
        Form.SetRunObserver(nullptr);
        runtime::SetOnException(nullptr);
        return 2;
    }
    for (const QString& Line : Held)
        Print(Out, Line);
    Printing = true;

    // 4. Run until the count, the time, a signal or an error ends it; then Disconnect.
    QTimer Stop; // an object rather than QTimer::singleShot, which clang-tidy misreads as a leak
    Stop.setSingleShot(true);
    QObject::connect(&Stop, &QTimer::timeout, &Form, &QCoreApplication::quit);
    if (Options.Duration > 0)
        Stop.start(static_cast<int>(Options.Duration * 1000));
    if (Record.Error().empty())
        QApplication::exec();
    Form.ConnectButton()->click();
    Form.SetRunObserver(nullptr);
    runtime::SetOnException(nullptr);

    // 5. The error, the summary, the reports, the verdict.
    if (!Record.Error().empty())
        std::fprintf(Err, "%s\n", Record.Error().c_str());
    std::fputs(Record.Summary().c_str(), Err);
    int Status = !Record.Error().empty() ? 2 : Record.Failed() ? 1 : 0;
    const auto Write = [&Status, Err](const std::string& Path, const std::string& Text) {
        if (Path.empty())
            return;
        if (const std::string Problem = WriteReportFile(Path, Text); !Problem.empty()) {
            std::fprintf(Err, "portbench-cli: cannot write %s\n", Problem.c_str());
            Status = 2;
        }
    };
    Write(Options.JUnit, Record.JUnit(SuiteName(Options)));
    Write(Options.Timings, Record.Timings());
    return Status;
}
