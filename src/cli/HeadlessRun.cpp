#include "HeadlessRun.h"

#include "ReportFile.h"
#include "RunRecord.h"
#include "SummaryJson.h"
#include "TermText.h"
#include "base/ByteText.h"
#include "base/ErrorReport.h"
#include "base/Exceptions.h"
#include "base/QuitSignals.h"
#include "portnames/PortText.h"
#include "run/MTRandomity.h"
#include "run/TestRun.h"
#include "serial/LineFormat.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

using base::TExitStatus;

// One log line, as the window shows it; false when the stream would not take it.
bool Print(FILE* To, const TLogLine& Line)
{
    const std::string Text = base::ShownLine(Line.Text, Line.StampBytes) + '\n';
    std::fwrite(Text.data(), 1, Text.size(), To);
    return std::fflush(To) == 0 && std::ferror(To) == 0;
}

// The companion's log: lines go to standard output once the run is on (those
// of a refused Connect are kept for standard error), and standard output
// refusing one ends the run.
class TLogPrinter {
public:
    TLogPrinter(const TRunRecord& Record, FILE* Out) : FRecord(Record), FOut(Out) {}

    [[nodiscard]] const std::vector<TLogLine>& Held() const { return FHeld; }
    // The errno of the first line standard output refused, or 0.
    [[nodiscard]] int OutFailed() const { return FOutFailed; }

    void Take(const TLogLine& Line)
    {
        if (!FRecord.WasStarted()) {
            FHeld.push_back(Line);
        } else if (FOutFailed == 0 && !Print(FOut, Line)) {
            FOutFailed = errno != 0 ? errno : EIO;
            QCoreApplication::quit();
        }
    }

private:
    const TRunRecord& FRecord;
    FILE* FOut;
    int FOutFailed = 0;
    std::vector<TLogLine> FHeld;
};

// Undoes the run's hooks, whichever way the run ends.
class THooks {
public:
    THooks(TTestRun& Run, TRunRecord& Record) : FRun(Run)
    {
        FRun.SetObserver(&Record);
        // Errors outside the run's own ticks (a port's poll timer) end the run too.
        base::SetOnException([&Record](const std::string& Message) { Record.ErrorReported(Message); });
    }
    THooks(const THooks&) = delete;
    THooks& operator=(const THooks&) = delete;
    ~THooks()
    {
        FRun.SetObserver(nullptr);
        base::SetOnException(nullptr);
    }

private:
    TTestRun& FRun;
};

// "interrupted by SIGTERM after 18 of 100000 probes", "... after 12.3 of 60 s".
std::string Interruption(const TRunOptions& O, const TRunRecord& Record, const std::string& Signal)
{
    const std::string Things = O.Echo ? " probes" : " pairs";
    std::string Text = "interrupted by " + Signal + " after " + std::to_string(Record.Done());
    if (O.Count > 0)
        return Text + " of " + std::to_string(O.Count) + Things;
    Text += Things;
    if (O.Duration > 0) {
        char Seconds[64];
        std::snprintf(Seconds, sizeof Seconds, " in %.1f of %g s", Record.Seconds(), O.Duration);
        Text += Seconds;
    }
    return Text;
}

std::string SuiteName(const TRunOptions& O, const portnames::TPortChoice& Out,
                      const portnames::TPortChoice& In)
{
    return O.Echo ? "echo " + Out.Label + " to " + In.Label : "pairs on " + Out.Label;
}

} // namespace

TExitStatus RunHeadless(TTestRun& Run, const TRunOptions& Options, FILE* Out, FILE* Err)
{
    TRunRecord Record(Options.Echo ? TRunRecord::TTest::Echo : TRunRecord::TTest::Pairs, Options.Count,
                      !Options.JUnit.empty() || !Options.Timings.empty());
    TSummaryFacts Facts;
    Facts.Echo = Options.Echo;
    Facts.Line = serial::LineFormatText(Options.Line ? *Options.Line : serial::TestLine());
    Facts.Out.Given = Options.Out;
    if (Options.Echo)
        Facts.In.Given = Options.In;
    // The summary for scripts, whichever way the run ends; a file it cannot
    // have is an output error, unless the run had a worse one.
    const auto Finish = [&](TExitStatus Status, std::string Why) {
        if (Options.SummaryJson.empty())
            return Status;
        Facts.Status = Status;
        Facts.Why = std::move(Why);
        Facts.Error = Record.Error();
        if (const std::string Problem = WriteReportFile(Options.SummaryJson, SummaryJson(Facts, Record));
            !Problem.empty()) {
            SayLine(Err, "portbench-cli: cannot write " + Problem);
            if (Status != TExitStatus::NotRun)
                Status = TExitStatus::OutputError;
        }
        return Status;
    };

    // 1. The ports the texts name, the in port's first as the window reads
    // its fields; a text that is neither a number nor a path ends it here.
    try {
        if (Options.Echo)
            Facts.In.Choice = portnames::PortChoiceOf(Options.In);
        Facts.Out.Choice = portnames::PortChoiceOf(Options.Out);
    } catch (const base::EError& E) {
        SayLine(Err, base::ReportText(E.Message()));
        Record.ErrorReported(E.Message());
        return Finish(TExitStatus::NotRun, "a port text is no port");
    }
    const portnames::TPortChoice& OutPort = Facts.Out.Choice;
    const portnames::TPortChoice& InPort = Facts.In.Choice;

    // 2. The record hears the run, and hands its log lines to the printer.
    Record.SetOnEnd([] { QCoreApplication::quit(); });
    TLogPrinter Console(Record, Out);
    Record.SetOnLogged([&Console](const TLogLine& Line) { Console.Take(Line); });
    const THooks Hooks(Run, Record);

    // 3. Connect (on a seeded generator where asked); a refusal's lines, and why each port would not open, go
    // to standard error.
    if (Options.Seed)
        MTSeed(*Options.Seed);
    Run.SetAlone(Options.Exclusive);
    Run.SetLine(Options.Line);
    Run.SetReplyWait(Options.ReplyWait);
    if (Options.Now)
        Run.SetPairClock([] { return std::chrono::system_clock::now(); });
    Run.SetLineEnd(Options.LineEnd);
    Record.SetLineEndName(Options.LineEndName);
    Run.Connect(Options.Echo ? TTest::Echo : TTest::Pairs, OutPort, InPort);
    Facts.Connected = Record.WasStarted();
    if (!Record.Error().empty() || !Record.WasStarted()) {
        if (!Record.Error().empty())
            SayLine(Err, Record.Error());
        for (const TLogLine& Line : Console.Held())
            Print(Err, Line);
        for (const TPortRefusal& R : Record.Refusals())
            SayLine(Err, portnames::OpenFailureText(R.Port, R.Why, R.Other));
        return Finish(TExitStatus::NotRun,
                      Record.Error().empty() ? "a port would not open" : "an error ended the run");
    }
    // A stale lock replaced, or another program on the port, is no failure, but the user hears of it.
    for (const TPortOpened& P : Record.OpenedPorts()) {
        for (const serial::TStaleLock& L : P.Why.TakenOver)
            SayLine(Err, "portbench-cli: " + portnames::TakeoverText(P.Port, L));
        if (!P.Why.Openers.empty())
            SayLine(Err, "portbench-cli: warning: " + portnames::SharedText(P.Port, P.Why.Openers));
    }

    // 4. Run until the count, the time, a signal, an error or standard output
    // ends it; then Disconnect, which lets the ports and their locks go.
    QTimer Stop; // an object rather than QTimer::singleShot, which clang-tidy misreads as a leak
    Stop.setSingleShot(true);
    bool TimeUp = false;
    QObject::connect(&Stop, &QTimer::timeout, [&TimeUp] {
        TimeUp = true;
        QCoreApplication::quit();
    });
    if (Options.Duration > 0)
        Stop.start(static_cast<int>(Options.Duration * 1000));
    if (Record.Error().empty() && Console.OutFailed() == 0)
        QCoreApplication::exec();
    Run.Disconnect();
    // Nothing is held any more: a signal from here on ends the process at once.
    base::ReleaseTerminationSignals();

    // 5. The error, the summary, the reports, the verdict. A signal that cut
    // a count or a time short is no clean ending, nor one other than those
    // that stop a run without either (Ctrl+C, SIGTERM, SIGHUP).
    const int Signal = base::QuitSignal();
    const bool Bounded = Options.Count > 0 || Options.Duration > 0;
    const bool Reached = (Options.Count > 0 && Record.Done() >= Options.Count) || TimeUp;
    const bool StopSignal = Signal == SIGINT || Signal == SIGTERM || Signal == SIGHUP;
    if (Signal != 0 && !Reached && (Bounded || !StopSignal))
        Record.SetInterrupted(Interruption(Options, Record, base::SignalName(Signal)));
    TExitStatus Status = TExitStatus::Clean;
    std::string Why = "clean";
    if (!Record.Error().empty()) {
        Status = TExitStatus::NotRun;
        Why = "an error ended the run";
    } else if (!Record.Interruption().empty()) {
        Status = base::Interrupted(Signal);
        Why = Record.Interruption();
    } else if (Record.Failed()) {
        Status = TExitStatus::Failed;
        Why = "a mismatch, a timeout or a write that fell short";
    } else if (Record.Done() == 0) {
        // A run that judged nothing found nothing right either.
        Status = TExitStatus::Failed;
        Why = Options.Echo ? "no probe was judged" : "no pair was written";
    }
    const auto Worsen = [&Status, &Why](std::string Cause) {
        if (Status == TExitStatus::NotRun || base::IsInterrupted(Status))
            return;
        Status = TExitStatus::OutputError;
        Why = std::move(Cause);
    };
    if (!Record.Error().empty())
        SayLine(Err, Record.Error());
    if (Console.OutFailed() != 0) {
        std::fprintf(Err, "portbench-cli: cannot write standard output: %s\n",
                     std::strerror(Console.OutFailed()));
        Worsen("standard output could not be written");
    }
    SayLine(Err, (Options.Echo ? "out: " + OutPort.Label + ", in: " + InPort.Label : "out: " + OutPort.Label)
                     + ", line: " + Facts.Line);
    std::fputs(Record.Summary().c_str(), Err);
    // The summary is what a run is for: standard error refusing it is an output error.
    if (std::fflush(Err) != 0 || std::ferror(Err) != 0)
        Worsen("standard error could not be written");
    const auto Write = [&Worsen, Err](const std::string& Path, const std::string& Text) {
        if (Path.empty())
            return;
        if (const std::string Problem = WriteReportFile(Path, Text); !Problem.empty()) {
            SayLine(Err, "portbench-cli: cannot write " + Problem);
            Worsen("a report could not be written");
        }
    };
    std::vector<std::pair<std::string, std::string>> Properties{{"out", OutPort.Label}};
    if (Options.Echo)
        Properties.emplace_back("in", InPort.Label);
    Properties.emplace_back("line", Facts.Line);
    if (Options.Seed)
        Properties.emplace_back("seed", std::to_string(*Options.Seed));
    Properties.emplace_back("version", PORTBENCH_VERSION);
    Write(Options.JUnit, Record.JUnit(SuiteName(Options, OutPort, InPort), Properties));
    Write(Options.Timings, Record.Timings());
    return Finish(Status, Why);
}
