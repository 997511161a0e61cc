/*
 * Runs the loop test from open ports to written reports. Facts describes each wire before the run
 * and Results what came of it; the two are paired by index in every report. From the opening of
 * the ports on, each way out goes through Finish, which writes the page and the summary from the
 * lists gathered so far, so a run that never started still leaves both. Status and Why travel
 * together: the first matching cause sets them, and a failed output may replace them later.
 */
#include "LoopCommand.h"

#include "CablePorts.h"
#include "CableReturn.h"
#include "Complaints.h"
#include "CoreLoop.h"
#include "JUnitReport.h"
#include "LineNamed.h"
#include "LoopPage.h"
#include "LoopReport.h"
#include "Numbers.h"
#include "Platform.h"
#include "ReportFile.h"
#include "SummaryJson.h"
#include "SystemPort.h"
#include "TermText.h"
#include "base/ErrorReport.h"
#include "base/EventLoop.h"
#include "base/Exceptions.h"
#include "base/ExitStatus.h"
#include "base/QuitSignals.h"
#include "cable/CablePort.h"
#include "cable/WireLoop.h"
#include "netport/NetAddress.h"
#include "portnames/PortText.h"
#include "serial/LineFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

using base::TExitStatus;

} // namespace

int RunLoop(const TLoopOptions& O, int& argc, char** argv)
{
    // Tried before any port is touched, so that a report path that cannot be written is refused
    // before a test is spent on it.
    if (!ReportsWritable({&O.JUnit, &O.SummaryJson, &O.Html}))
        return base::Code(TExitStatus::Usage);
    const auto Application = StartCoreLoop(argc, argv);

    // Finish captures these lists by reference, so they must be declared before it, and it reports
    // whatever they hold when it is called: an empty array for a stage not reached.
    TJson Refusals = TJson::array();
    TJson TakenOver = TJson::array();
    TJson AlsoOpen = TJson::array();
    TJson Network = TJson::array();
    TJson WireJson = TJson::array();
    std::vector<cable::TLoopResult> Results;
    std::vector<TOutage> Outages;
    // The page for a person, then the summary for scripts, last, so that it
    // says whether the page was written.
    const auto Finish = [&](TExitStatus Status, std::string Why) {
        // Built anew for each report, because a failed write of the page can change Why before the
        // summary is made.
        const auto SummaryOf = [&] {
            TJson Summary = SummaryHead("loop");
            Summary["wires"] = WireJson;
            Summary["outages"] = OutagesJson(Outages);
            Summary["refused"] = Refusals;
            Summary["stale_locks_taken_over"] = TakenOver;
            Summary["also_open_in"] = AlsoOpen;
            Summary["network_ports"] = Network;
            Summary["exit_status"] = base::Code(Status);
            Summary["why"] = Why;
            return Summary;
        };
        // Why changes only where LowerForOutput returns true; otherwise the cause found earlier
        // keeps its words.
        const auto Write = [&](const std::string& Path, const std::string& Text) {
            if (!WriteReport(stderr, Path, Text) && base::LowerForOutput(Status))
                Why = "a report could not be written";
        };
        if (!O.Html.empty())
            Write(O.Html, LoopPage(SummaryOf(), Results));
        if (!O.SummaryJson.empty())
            Write(O.SummaryJson, JsonLine(SummaryOf()));
        return base::Code(Status);
    };

    // 1. The ports, opened; what would not open is said on standard error. One
    // the machine itself uses is not, unless told to.
    if (!O.Force) {
        std::vector<std::string> Texts;
        for (const TWirePorts& W : O.Wires)
            Texts.insert(Texts.end(), {W.Out, W.In});
        if (const std::string Said = FirstSystemPortRefusal(Texts); !Said.empty()) {
            SayLine(stderr, "portbench-cli: " + Said);
            return Finish(TExitStatus::NotRun, Said);
        }
    }
    TCablePorts Ports;
    const bool Opened = Ports.Open(O.Wires, O.Line, O.Exclusive, O.ChipLoopback);
    // Taken whether or not the opening succeeded, so that the summary of a refused run has them
    // too.
    TakenOver = Ports.TakenOverJson();
    AlsoOpen = Ports.AlsoOpenJson();
    Network = Ports.NetworkJson();
    if (!Opened) {
        Refusals = Ports.RefusalsJson();
        // The ports that did open go first: the report may need a descriptor they hold.
        Ports.Close();
        // A signal that came while a port was opened (a server's slow set-up) is why it did not.
        if (const int Signal = base::QuitSignal(); Signal != 0) {
            const std::string Why
                = "interrupted by " + base::SignalName(Signal) + " while the ports were opened";
            SayLine(stderr, "portbench-cli: " + Why);
            return Finish(base::Interrupted(Signal), Why);
        }
        return Finish(TExitStatus::NotRun, Ports.Why());
    }

    // 4. Every wire at once.
    const std::uint32_t Seed = O.Seed ? *O.Seed : std::random_device{}();
    std::vector<TLoopFacts> Facts;
    std::vector<cable::TLoopWire> Wires;
    double Slowest = 0;
    for (const TCableWire& Wire : Ports.Wires()) {
        serial::TLineSettings Held = Wire.OutDevice->GetCommState();
        // The flow control asked for replaces the one read from the device; without a line option,
        // what was read stands.
        if (O.Line)
            Held.Flow = O.Line->Flow;
        TLoopFacts F;
        F.Out = Wire.Out;
        F.In = Wire.In;
        F.Plug = Wire.Plug;
        F.ChipLoopback = O.ChipLoopback;
        F.Line = LineNamed(Wire.Out, Held);
        F.CharactersPerSecond = serial::CharactersPerSecond(Held);
        F.BaudRate = Held.BaudRate;
        // All wires share one seed, given or drawn at random. It is printed and put in the
        // reports, so that the same pattern can be asked for again.
        F.Seed = Seed;
        // Zero means no wire has been seen yet. With wires of 11520 and 960 characters a second,
        // this ends at 960.
        Slowest = Slowest == 0 ? F.CharactersPerSecond : std::min(Slowest, F.CharactersPerSecond);
        Facts.push_back(F);
        Wires.push_back({Wire.OutDevice, Wire.InDevice, Held,
                         !netport::IsRawTcp(Wire.Out.Path) && !netport::IsRawTcp(Wire.In.Path)});
    }
    // A rate the line cannot carry is no rate at all: the line sets the pace, and the user hears so.
    if (O.Rate > Slowest)
        SayLine(stderr, "portbench-cli: warning: --rate " + PlainNumber(O.Rate) + " is more than the line's "
                            + Fixed(Slowest, 0) + " bytes a second: the line sets the pace");
    cable::TLoopPlan Plan;
    Plan.Seed = Seed;
    Plan.Rate = O.Rate;
    Plan.Bytes = O.Bytes;
    // The cast drops fractions of a millisecond: 1.5 s gives 1500, and anything under 0.001 s
    // gives 0.
    Plan.Duration = std::chrono::milliseconds(static_cast<long>(O.Duration * 1000));
    Plan.Pause = std::chrono::milliseconds(static_cast<long>(O.Pause * 1000));
    // Five seconds of the slowest line, unless told.
    if (O.Bytes == 0 && O.Duration <= 0)
        Plan.Bytes = static_cast<std::uint64_t>(
            std::max(1024.0, 5 * (O.Rate > 0 ? std::min(O.Rate, Slowest) : Slowest)));
    // Plan.Bytes is 0 here only when a duration was given. By default a line of 960 characters a
    // second gets 4800 bytes, while a rate of 100 would give 500 and is raised to 1024. Where both
    // bytes and a duration are given, the bytes are named.
    const std::string Amount
        = Plan.Bytes > 0 ? std::to_string(Plan.Bytes) + " bytes" : PlainNumber(O.Duration) + " s";
    std::printf("loop: %zu %s, seed %u, %s%s\n", Wires.size(), Wires.size() == 1 ? "wire" : "wires", Seed,
                Amount.c_str(), Wires.size() == 1 ? "" : " each");
    // Flushed so that the seed and the amount are seen while the test runs, even when output goes
    // to a pipe.
    std::fflush(stdout);
    const auto Started = std::chrono::system_clock::now();
    // Left empty without a reconnect time, and RunLoops then gets a null pointer. Declared after
    // Ports, which it is given, so it is destroyed first.
    std::optional<TCableReturn> Return;
    if (O.Reconnect > 0)
        Return.emplace(Ports, O.Reconnect, stderr);
    Results = cable::RunLoops(
        Wires, Plan,
        [] {
            // Pending events are handled on each call, before the signal is asked for. The answer
            // is true once a quit signal has come or nobody reads the output any more.
            base::ProcessPendingEvents();
            return base::QuitSignal() != 0 || OutputReaderGone();
        },
        Return ? &*Return : nullptr);
    if (Return)
        Outages = Return->Outages();
    // Has to come before the loop below, where the text, the JUnit case and the JSON are all made
    // from Facts.
    NoteWiring(Facts, Results);
    const double Seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - Started).count();
    Ports.Close(); // the ports and their locks go before anything is said
    base::ReleaseTerminationSignals();

    // 5. Each wire's report and verdict; the reports.
    bool Failed = false;
    // These flags gather over all wires, so one wire is enough to decide the status of the whole
    // run.
    bool Gone = false;
    bool Interrupted = false;
    std::vector<TJUnitCase> Cases;
    for (std::size_t W = 0; W < Results.size(); ++W) {
        SayLines(stdout, LoopReportText(Facts[W], Results[W]));
        Failed = Failed || LoopFailed(Results[W]);
        Gone = Gone || Results[W].Vanished;
        Interrupted = Interrupted || Results[W].Interrupted;
        Cases.push_back(LoopCase(Facts[W], Results[W]));
        WireJson.push_back(LoopJson(Facts[W], Results[W]));
    }
    SayLines(stdout, OutagesText(Outages, "byte"));
    const std::string ReturnWhy = Return ? Return->Why() : std::string();
    for (TJUnitCase& C : OutageCases("portbench.loop", Outages, ReturnWhy))
        Cases.push_back(std::move(C));
    TExitStatus Status = TExitStatus::Clean;
    std::string Why = "clean";
    // The order of the cases below is the order of precedence. A device that went away gives
    // NotRun even if bytes were lost too, since the loss then says little about the wire. An
    // interrupted result without a signal, as when the output's reader left, falls through to the
    // verdicts on the data.
    const int Signal = base::QuitSignal();
    if (Gone) {
        Status = TExitStatus::NotRun;
        Why = ReturnWhy.empty() ? "a device went away during the test" : ReturnWhy;
    } else if (Interrupted && Signal != 0) {
        Status = base::Interrupted(Signal);
        Why = "interrupted by " + base::SignalName(Signal);
        // Added as an error, so that a JUnit reader does not take a run cut short for one that
        // passed.
        Cases.push_back(
            {"portbench.loop", "the run", Seconds, TJUnitCase::TOutcome::Error, "interrupted", Why, {}});
    } else if (std::any_of(Results.begin(), Results.end(), [](const auto& R) { return Miswired(R); })) {
        Status = TExitStatus::Failed;
        Why = "a wire's bytes arrived at another port than the one given";
    } else if (std::any_of(Results.begin(), Results.end(),
                           [](const auto& R) { return R.Pause && cable::FlowFailed(R.Flow); })) {
        Status = TExitStatus::Failed;
        Why = "flow control did not hold, or the pause did not show it";
    } else if (std::any_of(Results.begin(), Results.end(), [](const auto& R) {
                   return R.Rate.Kind == cable::TRateReading::TKind::OtherRate;
               })) {
        Status = TExitStatus::Failed;
        Why = "a line ran at another rate than the one set";
    } else if (Failed) {
        // The general case comes last: the status is the same as for the causes above, but those
        // say more precisely what went wrong.
        Status = TExitStatus::Failed;
        Why = "a wire lost, changed or added bytes, or gave nothing back";
    }
    // Checked before the reports are written, so that the summary can still give the lost output
    // as its reason.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        SayOutputFailed(stderr, errno);
        if (base::LowerForOutput(Status))
            Why = "standard output could not be written";
    }
    // Written ahead of Finish, so that a failure here shows in the page and in the summary.
    if (!O.JUnit.empty()) {
        std::vector<std::pair<std::string, std::string>> Properties;
        for (const TLoopFacts& F : Facts)
            Properties.emplace_back(WireName(F),
                                    F.Out.Label + (F.Plug ? "" : " -> " + F.In.Label) + ", " + F.Line);
        Properties.emplace_back("seed", std::to_string(Seed));
        Properties.emplace_back("version", PORTBENCH_VERSION);
        if (!WriteReport(stderr, O.JUnit, JUnitReport("loop", Started, Seconds, Properties, Cases))
            && base::LowerForOutput(Status))
            Why = "a report could not be written";
    }
    return Finish(Status, Why);
}
