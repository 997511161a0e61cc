#include "HeadlessRun.h"

#include "ReportFile.h"
#include "RunPorts.h"
#include "RunRecord.h"
#include "TermText.h"
#include "console/LogModel.h"
#include "console/MainUnit.h"
#include "portnames/PortText.h"
#include "runtime/ErrorReport.h"
#include "runtime/QuitSignals.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr int OutputError = 74; // sysexits: EX_IOERR

// One log line; false when the stream would not take it.
bool Print(FILE* To, const QString& Text)
{
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, static_cast<std::size_t>(Bytes.size()), To);
    std::fputc('\n', To);
    return std::fflush(To) == 0 && std::ferror(To) == 0;
}

std::string OutName(const TRunOptions& O) { return O.OutName.empty() ? "COM" + O.Out : O.OutName; }
std::string InName(const TRunOptions& O) { return O.InName.empty() ? "COM" + O.In : O.InName; }

std::string SuiteName(const TRunOptions& O)
{
    return O.Echo ? "echo " + OutName(O) + " to " + InName(O) : "pairs on " + OutName(O);
}

// One line a port that would not open: where its number led, and what the
// system says of it there.
void SayWhy(FILE* Err, const TRunOptions& O, const std::vector<std::int32_t>& Ports)
{
    if (O.Echo && ComNumberOf(O.Out) >= 0 && ComNumberOf(O.Out) == ComNumberOf(O.In)) {
        SayLine(Err, "COM" + std::to_string(ComNumberOf(O.Out))
                         + " is both the out port and the in port; one port "
                           "cannot be opened twice");
        return;
    }
    const portnames::TPortInventory Inventory(portnames::SystemRoots());
    for (const std::int32_t Port : Ports)
        SayLine(Err, portnames::OpenProblem(Inventory, static_cast<unsigned>(Port & 0xFF)));
}

// Undoes the run's hooks on the console, whichever way the run ends.
class THooks {
public:
    THooks(TMainForm& Form, TRunRecord& Record, QMetaObject::Connection Lines)
        : FForm(Form), FLines(std::move(Lines))
    {
        FForm.SetRunObserver(&Record);
        runtime::SetOnException(
            [&Record](const std::string& Message) { Record.ErrorReported(runtime::ReportText(Message)); });
    }
    THooks(const THooks&) = delete;
    THooks& operator=(const THooks&) = delete;
    ~THooks()
    {
        QObject::disconnect(FLines);
        FForm.SetRunObserver(nullptr);
        runtime::SetOnException(nullptr);
    }

private:
    TMainForm& FForm;
    QMetaObject::Connection FLines;
};

} // namespace

int RunOnConsole(TMainForm& Form, const TRunOptions& Options, FILE* Out, FILE* Err)
{
    // 1. The record hears the run. Log lines go out as they are logged; those
    // of the click that starts the run once it has started (a refusal's go to
    // standard error). Standard output refusing a line (a full disk, a reader
    // gone away) ends the run as a signal would.
    TRunRecord Record(Options.Echo ? TRunRecord::TTest::Echo : TRunRecord::TTest::Pairs, Options.Count,
                      !Options.JUnit.empty() || !Options.Timings.empty());
    Record.SetOnEnd([] { QCoreApplication::quit(); });
    bool Printing = false;
    int OutFailed = 0; // the errno of the first refused line
    std::vector<QString> Held;
    const auto Line = [&](const QModelIndex&, int First, int Last) {
        for (int Row = First; Row <= Last; ++Row) {
            const QString Text = Form.Log().Shown(static_cast<std::size_t>(Row));
            if (!Printing) {
                Held.push_back(Text);
            } else if (OutFailed == 0 && !Print(Out, Text)) {
                OutFailed = errno != 0 ? errno : EIO;
                QCoreApplication::quit();
            }
        }
    };
    const THooks Hooks(Form, Record,
                       QObject::connect(&Form.Log(), &QAbstractItemModel::rowsInserted, &Form, Line));

    // 2. Connect, as the window's button does.
    Form.SetTestRadiosItemIndex(Options.Echo ? 0 : 1);
    Form.OutPortEdit()->setText(QString::fromStdString(Options.Out));
    Form.InPortEdit()->setText(QString::fromStdString(Options.In));
    Form.ConnectButton()->click();
    if (!Record.Error().empty() || !Record.WasStarted()) {
        if (!Record.Error().empty())
            SayLine(Err, Record.Error());
        for (const QString& Refusal : Record.RefusalLines())
            Print(Err, Refusal);
        if (Record.Error().empty())
            SayWhy(Err, Options, Record.RefusedPorts());
        return 2;
    }
    Printing = true;
    for (const QString& Text : Held)
        if (OutFailed == 0 && !Print(Out, Text))
            OutFailed = errno != 0 ? errno : EIO;

    // 3. Run until the count, the time, a signal, an error or standard output
    // ends it; then Disconnect, which lets the ports and their locks go.
    QTimer Stop; // an object rather than QTimer::singleShot, which clang-tidy misreads as a leak
    Stop.setSingleShot(true);
    QObject::connect(&Stop, &QTimer::timeout, &Form, &QCoreApplication::quit);
    if (Options.Duration > 0)
        Stop.start(static_cast<int>(Options.Duration * 1000));
    if (Record.Error().empty() && OutFailed == 0)
        QApplication::exec();
    Form.ConnectButton()->click();
    // Nothing is held any more: a signal from here on ends the process at once.
    runtime::ReleaseTerminationSignals();

    // 4. The error, the summary, the reports, the verdict.
    int Status = !Record.Error().empty() ? 2 : Record.Failed() ? 1 : 0;
    if (!Record.Error().empty())
        SayLine(Err, Record.Error());
    if (OutFailed != 0) {
        std::fprintf(Err, "portbench-cli: cannot write standard output: %s\n", std::strerror(OutFailed));
        Status = Status < 2 ? OutputError : Status;
    }
    if (!Options.OutName.empty() || !Options.InName.empty())
        SayLine(Err, Options.Echo ? "out: " + OutName(Options) + ", in: " + InName(Options)
                                  : "out: " + OutName(Options));
    std::fputs(Record.Summary().c_str(), Err);
    const auto Write = [&Status, Err](const std::string& Path, const std::string& Text) {
        if (Path.empty())
            return;
        if (const std::string Problem = WriteReportFile(Path, Text); !Problem.empty()) {
            SayLine(Err, "portbench-cli: cannot write " + Problem);
            Status = Status < 2 ? OutputError : Status;
        }
    };
    Write(Options.JUnit, Record.JUnit(SuiteName(Options)));
    Write(Options.Timings, Record.Timings());
    return Status;
}
