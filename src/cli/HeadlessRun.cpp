#include "HeadlessRun.h"

#include "Complaints.h"
#include "JUnitReport.h"
#include "LineNamed.h"
#include "Numbers.h"
#include "OutageWatch.h"
#include "ReportFile.h"
#include "RunPage.h"
#include "RunRecord.h"
#include "SummaryJson.h"
#include "SystemPort.h"
#include "TermText.h"
#include "base/ByteText.h"
#include "base/ErrorReport.h"
#include "base/EventLoop.h"
#include "base/Exceptions.h"
#include "base/QuitSignals.h"
#include "base/TickTimer.h"
#include "device/OpenDevice.h"
#include "portnames/PortChoice.h"
#include "portnames/PortText.h"
#include "run/MTRandomity.h"
#include "run/TestRun.h"
#include "serial/LineFormat.h"
#include "serial/OpenResult.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using base::TExitStatus;

// One log line, as the window shows it; false when the stream would not take it.
bool Print(FILE* To, const TLogLine& Line, const std::string& Prefix = {})
{
    const std::string Text = Prefix + base::ShownLine(Line.Text, Line.StampBytes) + '\n';
    std::fwrite(Text.data(), 1, Text.size(), To);
    return std::fflush(To) == 0 && std::ferror(To) == 0;
}

// The companion's log: lines go to standard output once the run is on (those
// of a refused Connect are kept for standard error), and standard output
// refusing one ends the run.
class TLogPrinter {
public:
    // Prefix: before each line, where several runs share standard output.
    TLogPrinter(const TRunRecord& Record, FILE* Out, std::string Prefix = {})
        : FRecord(Record), FOut(Out), FPrefix(TerminalText(Prefix))
    {
    }

    [[nodiscard]] const std::vector<TLogLine>& Held() const { return FHeld; }
    // The errno of the first line standard output refused, or 0.
    [[nodiscard]] int OutFailed() const { return FOutFailed; }

    void Take(const TLogLine& Line)
    {
        if (!FRecord.WasStarted()) {
            FHeld.push_back(Line);
        } else if (FOutFailed == 0 && !Print(FOut, Line, FPrefix)) {
            FOutFailed = errno != 0 ? errno : EIO;
            base::QuitEventLoop();
        }
    }

private:
    const TRunRecord& FRecord;
    FILE* FOut;
    std::string FPrefix;
    int FOutFailed = 0;
    std::vector<TLogLine> FHeld;
};

// Undoes the run's hooks, whichever way the run ends.
class THooks {
public:
    explicit THooks(TTestRun& Run, TRunRecord& Record) : FRun(Run) { FRun.SetObserver(&Record); }
    THooks(const THooks&) = delete;
    THooks& operator=(const THooks&) = delete;
    ~THooks() { FRun.SetObserver(nullptr); }

private:
    TTestRun& FRun;
};

// "interrupted by SIGTERM after 18 of 100000 probes", "... after 12.3 of 60 s".
std::string Interruption(const TRunOptions& O, const TRunRecord& Record, const std::string& Signal)
{
    const std::string Things = O.Test == TTest::Echo ? " probes" : " pairs";
    std::string Text = "interrupted by " + Signal + " after " + std::to_string(Record.Done());
    if (O.Count > 0)
        return Text + " of " + std::to_string(O.Count) + Things;
    Text += Things;
    if (O.Duration > 0) {
        Text += " in " + Fixed(Record.Seconds(), 1) + " of " + PlainNumber(O.Duration) + " s";
    }
    return Text;
}

std::string SuiteName(const TRunOptions& O, const portnames::TPortChoice& Out,
                      const portnames::TPortChoice& In)
{
    return O.Test == TTest::Echo ? "echo " + Out.Label + " to " + In.Label : "pairs on " + Out.Label;
}

// One pair of ports and its run: connected, run with the others, concluded.
class TPairRun {
public:
    TPairRun(TTestRun& Run, const TRunOptions& Options, std::string OutText, std::string InText, FILE* Out,
             FILE* Err, std::string Prefix)
        : FRun(Run), FOptions(Options), FErr(Err),
          FRecord(Options.Test, Options.Count,
                  !Options.JUnit.empty() || !Options.Timings.empty() || !Options.Html.empty()),
          FPrinter(FRecord, Out, std::move(Prefix))
    {
        FFacts.Test = Options.Test;
        FFacts.Line = serial::LineFormatText(Options.Line ? *Options.Line : serial::TestLine());
        FFacts.Out.Given = std::move(OutText);
        if (Options.Test == TTest::Echo)
            FFacts.In.Given = std::move(InText);
    }

    TRunRecord& Record() { return FRecord; }
    [[nodiscard]] const TLogPrinter& Printer() const { return FPrinter; }
    [[nodiscard]] bool Ended() const { return FEnded; }

    // 1 to 3: the ports, the hooks, Connect; false where it did not start
    // (what it said is on Err already, and Status says how it ended).
    bool Start(const std::function<void()>& OnEnd)
    {
        // 1. The ports the texts name, the in port's first as the window reads
        // its fields; a text that is neither a number nor a path ends it here.
        TSummaryPort* Parsing = &FFacts.In;
        try {
            if (FOptions.Test == TTest::Echo)
                FFacts.In.Choice = portnames::PortChoiceOf(FFacts.In.Given);
            Parsing = &FFacts.Out;
            FFacts.Out.Choice = portnames::PortChoiceOf(FFacts.Out.Given);
            FFacts.Line = LineNamed(FFacts.Out.Choice, FOptions.Line ? *FOptions.Line : serial::TestLine());
        } catch (const base::EError& E) {
            Parsing->NoPort = base::ReportText(E.Message());
            SayLine(FErr, base::ReportText(E.Message()));
            FRecord.ErrorReported(E.Message());
            End(TExitStatus::NotRun, "a port text is no port");
            return false;
        }
        // A port the machine itself uses is not tested unless told to.
        if (!FOptions.Force) {
            for (const TSummaryPort* Port : {&FFacts.Out, &FFacts.In}) {
                if (Port == &FFacts.In && FOptions.Test != TTest::Echo)
                    continue;
                if (const std::string Said = SystemPortRefusal(Port->Choice); !Said.empty()) {
                    SayLine(FErr, "portbench-cli: " + Said);
                    End(TExitStatus::NotRun, Said);
                    return false;
                }
            }
        }
        // 2. The record hears the run, and hands its log lines to the printer.
        FRecord.SetOnEnd([this, OnEnd] {
            FEnded = true;
            OnEnd();
        });
        FRecord.SetOnLogged([this](const TLogLine& Line) { FPrinter.Take(Line); });
        FHooks = std::make_unique<THooks>(FRun, FRecord);
        // 3. Connect; a refusal's lines, and why each port would not open, go to standard error.
        FRun.SetAlone(FOptions.Exclusive);
        FRun.SetLine(FOptions.Line);
        FRun.SetReplyWait(FOptions.ReplyWait);
        if (FOptions.Now)
            FRun.SetPairClock([] { return std::chrono::system_clock::now(); });
        FRun.SetLineEnd(FOptions.LineEnd);
        FRecord.SetLineEndName(FOptions.LineEndName);
        FRun.Connect(FOptions.Test, FFacts.Out.Choice, FFacts.In.Choice);
        FFacts.Connected = FRecord.WasStarted();
        // The line named is the line held, as the driver read it back.
        if (auto Held = FRun.HeldLine(); Held && FFacts.Connected) {
            if (FOptions.Line)
                Held->Flow = FOptions.Line->Flow;
            FFacts.Line = LineNamed(FFacts.Out.Choice, *Held);
        }
        if (!FRecord.Error().empty() || !FRecord.WasStarted()) {
            if (!FRecord.Error().empty())
                SayLine(FErr, FRecord.Error());
            for (const TLogLine& Line : FPrinter.Held())
                Print(FErr, Line);
            for (const TPortRefusal& R : FRecord.Refusals())
                SayLine(FErr, portnames::OpenFailureText(R.Port, R.Why, R.Other));
            // A signal that came while a port was opened (a server's slow set-up) is why it did not.
            if (const int Signal = base::QuitSignal(); Signal != 0 && FRecord.Error().empty()) {
                FRecord.SetInterrupted("interrupted by " + base::SignalName(Signal)
                                       + " while the ports were opened");
                SayLine(FErr, "portbench-cli: " + FRecord.Interruption());
                End(base::Interrupted(Signal), FRecord.Interruption());
                return false;
            }
            End(TExitStatus::NotRun,
                FRecord.Error().empty() ? "a port would not open" : "an error ended the run");
            return false;
        }
        // Without --reconnect too: a port gone ends the run as an outage, not as the device's timeouts.
        FWatch = std::make_unique<TOutageWatch>(
            FRun, FRecord,
            TOutageWatch::TPorts{FOptions.Test, FFacts.Out.Given, FFacts.In.Given,
                                 portnames::OpenedName(FFacts.Out.Choice),
                                 portnames::OpenedName(FFacts.In.Choice)},
            FOptions.Reconnect, FErr, [this] { FRecord.GiveUp(FWatch->Why()); });
        // A stale lock replaced, or another program on the port, is no failure, but the user hears of it.
        for (const TPortOpened& P : FRecord.OpenedPorts()) {
            for (const serial::TStaleLock& L : P.Why.TakenOver)
                SayLine(FErr, "portbench-cli: " + portnames::TakeoverText(P.Port, L));
            if (!P.Why.Openers.empty())
                SayLine(FErr, "portbench-cli: warning: " + portnames::SharedText(P.Port, P.Why.Openers));
        }
        return true;
    }

    // 5. Disconnect; the error, the summary, the reports, the verdict. A
    // signal that cut a count or a time short is no clean ending, nor one
    // other than those that stop a run without either (Ctrl+C, SIGTERM, SIGHUP).
    void Conclude(bool TimeUp)
    {
        // A run that ends with a port away is no clean ending, whatever it judged before.
        const bool AwayAtEnd = FWatch && FWatch->Stop();
        FRun.Disconnect();
        const int Signal = base::QuitSignal();
        const bool Bounded = FOptions.Count > 0 || FOptions.Duration > 0;
        const bool Reached = (FOptions.Count > 0 && FRecord.Done() >= FOptions.Count) || TimeUp;
        const bool StopSignal = base::IsStopSignal(Signal);
        if (Signal != 0 && !Reached && (Bounded || !StopSignal))
            FRecord.SetInterrupted(Interruption(FOptions, FRecord, base::SignalName(Signal)));
        TExitStatus Status = TExitStatus::Clean;
        std::string Why = "clean";
        if (!FRecord.Error().empty()) {
            Status = TExitStatus::NotRun;
            Why = "an error ended the run";
        } else if (!FRecord.GaveUpWhy().empty()) {
            Status = TExitStatus::NotRun;
            Why = FRecord.GaveUpWhy();
        } else if (!FRecord.Interruption().empty()) {
            Status = base::Interrupted(Signal);
            Why = FRecord.Interruption();
        } else if (AwayAtEnd) {
            Status = TExitStatus::NotRun;
            Why = FWatch->Why();
        } else if (FRecord.Failed()) {
            Status = TExitStatus::Failed;
            Why = FRecord.FailureText();
        } else if (FRecord.Done() == 0) {
            // A run that judged nothing found nothing right either.
            Status = TExitStatus::Failed;
            Why = FOptions.Test == TTest::Echo ? "no probe was judged" : "no pair was written";
        }
        End(Status, Why);
        if (!FRecord.Error().empty())
            SayLine(FErr, FRecord.Error());
        if (FPrinter.OutFailed() != 0) {
            SayOutputFailed(FErr, FPrinter.OutFailed());
            Worsen("standard output could not be written");
        }
        const portnames::TPortChoice& OutPort = FFacts.Out.Choice;
        const portnames::TPortChoice& InPort = FFacts.In.Choice;
        SayLine(FErr, (FOptions.Test == TTest::Echo ? "out: " + OutPort.Label + ", in: " + InPort.Label
                                                    : "out: " + OutPort.Label)
                          + ", line: " + FFacts.Line);
        std::fputs(FRecord.Summary().c_str(), FErr);
        // The summary is what a run is for: standard error refusing it is an output error.
        if (std::fflush(FErr) != 0 || std::ferror(FErr) != 0)
            Worsen("standard error could not be written");
    }

    // The reports' parts: the JUnit suite and the timings of this run.
    [[nodiscard]] TJUnitSuite Suite() const
    {
        std::vector<std::pair<std::string, std::string>> Properties{{"out", FFacts.Out.Choice.Label}};
        if (FOptions.Test == TTest::Echo)
            Properties.emplace_back("in", FFacts.In.Choice.Label);
        Properties.emplace_back("line", FFacts.Line);
        if (FOptions.Seed)
            Properties.emplace_back("seed", std::to_string(*FOptions.Seed));
        Properties.emplace_back("version", PORTBENCH_VERSION);
        return FRecord.JUnitSuite(SuiteName(FOptions, FFacts.Out.Choice, FFacts.In.Choice), Properties);
    }
    [[nodiscard]] std::string Timings() const { return FRecord.Timings(); }
    // The summary for scripts, as it stands.
    [[nodiscard]] TJson Json() const { return SummaryJson(FFacts, FRecord); }

    [[nodiscard]] TExitStatus Status() const { return FFacts.Status; }
    [[nodiscard]] const std::string& Why() const { return FFacts.Why; }
    void Worsen(std::string Cause)
    {
        if (base::LowerForOutput(FFacts.Status))
            FFacts.Why = std::move(Cause);
    }

    // Not started at all: the rig as given cannot run.
    void Refuse(std::string Why) { End(TExitStatus::NotRun, std::move(Why)); }

private:
    void End(TExitStatus Status, std::string Why)
    {
        FFacts.Status = Status;
        FFacts.Why = std::move(Why);
        FFacts.Error = FRecord.Error();
    }

    TTestRun& FRun;
    const TRunOptions& FOptions;
    FILE* FErr;
    TRunRecord FRecord;
    TLogPrinter FPrinter;
    TSummaryFacts FFacts;
    std::unique_ptr<THooks> FHooks;
    std::unique_ptr<TOutageWatch> FWatch;
    bool FEnded = false;
};

// Where two pairs name one device (under any names), what to say of it;
// empty where none do. A text that is no port is left for its pair to say.
std::string SharedDevice(const std::vector<std::pair<std::string, std::string>>& Pairs, TTest Test)
{
    struct TNamed {
        std::size_t Pair;
        portnames::TPortChoice Port;
    };
    std::vector<TNamed> Ports;
    for (std::size_t I = 0; I < Pairs.size(); ++I) {
        for (const std::string* Text : {&Pairs[I].first, &Pairs[I].second}) {
            if (Test != TTest::Echo && Text == &Pairs[I].second)
                break;
            try {
                Ports.push_back({I, portnames::PortChoiceOf(*Text)});
            } catch (const base::EError&) {
            }
        }
    }
    const auto PairText = [&Pairs, Test](std::size_t I) {
        return Test == TTest::Echo ? Pairs[I].first + ":" + Pairs[I].second : Pairs[I].first;
    };
    for (std::size_t A = 0; A < Ports.size(); ++A)
        for (std::size_t B = A + 1; B < Ports.size(); ++B)
            if (Ports[A].Pair != Ports[B].Pair && device::SamePort(Ports[A].Port.Path, Ports[B].Port.Path))
                return Ports[A].Port.Label + " of --pair " + PairText(Ports[A].Pair) + " and "
                     + Ports[B].Port.Label + " of --pair " + PairText(Ports[B].Pair)
                     + " are one device; a port can be in one pair only";
    return {};
}

} // namespace

TExitStatus RunHeadless(TTestRun& Run, const TRunOptions& Options, FILE* Out, FILE* Err)
{
    return RunHeadlessPairs({&Run}, Options, Out, Err);
}

TExitStatus RunHeadlessPairs(const std::vector<TTestRun*>& Runs, const TRunOptions& Options, FILE* Out,
                             FILE* Err)
{
    // The pairs to run: those given, or the one of --out and --in.
    std::vector<std::pair<std::string, std::string>> Pairs = Options.Pairs;
    if (Pairs.empty())
        Pairs.emplace_back(Options.Out, Options.In);
    std::vector<std::unique_ptr<TPairRun>> Each;
    for (std::size_t I = 0; I < Pairs.size() && I < Runs.size(); ++I)
        Each.push_back(std::make_unique<TPairRun>(
            *Runs[I], Options, Pairs[I].first, Pairs[I].second, Out, Err,
            Pairs.size() > 1 ? Pairs[I].first + ">" + Pairs[I].second + " " : std::string()));
    // The worst pair's status and its words.
    const auto Worst = [&Each] {
        std::pair<TExitStatus, std::string> W{TExitStatus::Clean, "clean"};
        for (const auto& P : Each)
            if (base::Worse(W.first, P->Status()) != W.first)
                W = {P->Status(), P->Why()};
        return W;
    };
    // The summary: one object, or one a pair.
    const auto SummaryOf = [&Each](TExitStatus Status, const std::string& Why) {
        if (Each.size() == 1)
            return Each.front()->Json();
        TJson Summary = SummaryHead("echo");
        Summary["pairs"] = TJson::array();
        for (const auto& P : Each)
            Summary["pairs"].push_back(P->Json());
        Summary["exit_status"] = base::Code(Status);
        Summary["why"] = Why;
        return Summary;
    };
    // The reports of the whole run, whichever way it ends: the page for a
    // person, then the summary for scripts, last, so that it says whether the
    // page was written. A file they cannot have is an output error, unless
    // the run had a worse one.
    const auto Finish = [&]() {
        auto [Status, Why] = Worst();
        TJson Summary = SummaryOf(Status, Why);
        if (!Options.Html.empty()) {
            std::vector<const TRunRecord*> Records;
            for (const auto& P : Each)
                Records.push_back(&P->Record());
            if (!WriteReport(Err, Options.Html, RunPage(Summary, Records))) {
                for (const auto& P : Each)
                    P->Worsen("a report could not be written");
                std::tie(Status, Why) = Worst();
                Summary = SummaryOf(Status, Why);
            }
        }
        if (!WriteReport(Err, Options.SummaryJson, JsonLine(Summary)))
            base::LowerForOutput(Status);
        return Status;
    };

    if (const std::string Shared = SharedDevice(Pairs, Options.Test); !Shared.empty()) {
        SayLine(Err, "portbench-cli: " + Shared);
        for (const auto& P : Each)
            P->Refuse("a port is in two pairs");
        return Finish();
    }

    // 1 to 3. Each pair connected, on a seeded generator where asked. Errors
    // outside the runs' own ticks (a port's poll timer) end every run.
    if (Options.Seed)
        MTSeed(*Options.Seed);
    base::SetOnException([&Each](const std::string& Message) {
        for (const auto& P : Each)
            P->Record().ErrorReported(Message);
    });
    struct TUnhook {
        TUnhook(const TUnhook&) = delete;
        TUnhook& operator=(const TUnhook&) = delete;
        TUnhook() = default;
        ~TUnhook() { base::SetOnException(nullptr); }
    } Unhook;
    const auto AllEnded
        = [&Each] { return std::all_of(Each.begin(), Each.end(), [](const auto& P) { return P->Ended(); }); };
    const auto OnEnd = [&AllEnded] {
        if (AllEnded())
            base::QuitEventLoop();
    };
    bool AllStarted = true;
    for (const auto& P : Each)
        AllStarted = P->Start(OnEnd) && AllStarted;
    if (!AllStarted) {
        // A pair that did not start stops them all: the rig is not as asked.
        for (const auto& P : Each)
            if (P->Record().WasStarted())
                P->Conclude(false);
        return Finish();
    }

    // 4. Run until the counts, the time, a signal, an error or standard output
    // ends it; then Disconnect, which lets the ports and their locks go.
    base::TTimer Stop;
    Stop.SetEnabled(false);
    bool TimeUp = false;
    if (Options.Duration > 0) {
        Stop.SetInterval(static_cast<unsigned>(Options.Duration * 1000));
        Stop.SetOnTimer([&Stop, &TimeUp] {
            Stop.SetEnabled(false);
            TimeUp = true;
            base::QuitEventLoop();
        });
        Stop.SetEnabled(true);
    }
    const bool Going = std::all_of(Each.begin(), Each.end(), [](const auto& P) {
        return P->Record().Error().empty() && P->Printer().OutFailed() == 0;
    });
    if (Going && !AllEnded())
        base::RunEventLoop();
    for (const auto& P : Each)
        P->Conclude(TimeUp);
    // Nothing is held any more: a signal from here on ends the process at once.
    base::ReleaseTerminationSignals();

    // 5. The reports: one JUnit suite a pair; the timings of the one pair.
    const auto Write = [&Each, Err](const std::string& Path, const std::string& Text) {
        if (!WriteReport(Err, Path, Text))
            for (const auto& P : Each)
                P->Worsen("a report could not be written");
    };
    std::vector<TJUnitSuite> Suites;
    for (const auto& P : Each)
        Suites.push_back(P->Suite());
    Write(Options.JUnit, JUnitReport(Suites));
    if (!Options.Timings.empty())
        Write(Options.Timings, Each.front()->Timings());
    return Finish();
}
