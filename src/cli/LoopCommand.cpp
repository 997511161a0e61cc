#include "LoopCommand.h"

#include "JUnitReport.h"
#include "LoopReport.h"
#include "ReportFile.h"
#include "TermText.h"
#include "base/Exceptions.h"
#include "base/ErrorReport.h"
#include "base/ExitStatus.h"
#include "base/QuitSignals.h"
#include "cable/CablePort.h"
#include "cable/WireLoop.h"
#include "portnames/PortText.h"
#include "serial/LineFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

namespace {

using base::TExitStatus;

struct TOpenPort {
    std::string Given;
    portnames::TPortChoice Choice;
    std::unique_ptr<serial::TSerialDevice> Device;
    serial::TOpenResult Why;
    portnames::TPortChoice Other;
};

// Standard error carries the companion's own texts only (see RunCommand.cpp).
void QuietQt(QtMsgType Type, const QMessageLogContext& /*Context*/, const QString& Message)
{
    if (Type == QtFatalMsg)
        std::fprintf(stderr, "portbench-cli: %s\n", Message.toLocal8Bit().constData());
}

std::string ArgsJson(const std::vector<std::string>& Texts)
{
    std::string Out = "[";
    for (std::size_t I = 0; I < Texts.size(); ++I)
        Out += (I == 0 ? "" : ", ") + Texts[I];
    return Out + "]";
}

} // namespace

int RunLoop(const TLoopOptions& O, int& argc, char** argv)
{
    for (const std::string* Report : {&O.JUnit, &O.SummaryJson}) {
        if (Report->empty())
            continue;
        if (const std::string Problem = ReportPathProblem(*Report); !Problem.empty()) {
            std::fprintf(stderr, "portbench-cli: cannot write a report: %s\n", Problem.c_str());
            return base::Code(TExitStatus::Usage);
        }
    }
    qInstallMessageHandler(QuietQt);
    QCoreApplication Application(argc, argv);
    base::QuitOnTerminationSignals();

    std::vector<std::string> Refusals;
    std::vector<std::string> WireJson;
    const auto Finish = [&](TExitStatus Status, const std::string& Why) {
        if (!O.SummaryJson.empty()) {
            const std::string Text = "{\"test\": \"loop\", \"wires\": " + ArgsJson(WireJson) + ", \"refused\": "
                                   + ArgsJson(Refusals) + ", \"exit_status\": " + std::to_string(base::Code(Status))
                                   + ", \"why\": " + JsonString(Why) + "}\n";
            if (const std::string Problem = WriteReportFile(O.SummaryJson, Text); !Problem.empty()) {
                SayLine(stderr, "portbench-cli: cannot write " + Problem);
                if (Status != TExitStatus::NotRun)
                    Status = TExitStatus::OutputError;
            }
        }
        return base::Code(Status);
    };

    // 1. The ports the texts name, one device a plug, two a cable.
    std::vector<TOpenPort> Ports;
    std::vector<std::pair<std::size_t, std::size_t>> WirePorts;
    try {
        for (const auto& W : O.Wires) {
            Ports.push_back({W.Out, portnames::PortChoiceOf(W.Out), nullptr, {}, {}});
            const std::size_t Out = Ports.size() - 1;
            std::size_t In = Out;
            if (!W.Plug) {
                Ports.push_back({W.In, portnames::PortChoiceOf(W.In), nullptr, {}, {}});
                In = Ports.size() - 1;
                Ports[Out].Other = Ports[In].Choice;
                Ports[In].Other = Ports[Out].Choice;
            }
            WirePorts.emplace_back(Out, In);
        }
    } catch (const base::EError& E) {
        SayLine(stderr, base::ReportText(E.Message()));
        return Finish(TExitStatus::NotRun, "a port text is no port");
    }

    // 2. Each opened as a run opens its own. A device may carry one wire
    // out and another back (a cable tested both ways at once): it is opened
    // once. Named twice in the same role, or in a wire of its own, it is one
    // port of the run that another holds.
    const auto RoleOf = [&WirePorts](std::size_t Port) {
        for (const auto& [Out, In] : WirePorts)
            if (Port == Out || Port == In)
                return Out == In ? 2 : Port == Out ? 0 : 1;
        return -1;
    };
    std::vector<std::size_t> DeviceOf(Ports.size());
    bool AllOpen = true;
    for (std::size_t I = 0; I < Ports.size(); ++I) {
        TOpenPort& P = Ports[I];
        DeviceOf[I] = I;
        for (std::size_t J = 0; J < I; ++J) {
            if (DeviceOf[J] != J || !serial::SameDevice(Ports[J].Choice.Path, P.Choice.Path))
                continue;
            const bool OtherRole = RoleOf(I) != 2 && RoleOf(J) != 2 && RoleOf(I) != RoleOf(J)
                                && std::none_of(WirePorts.begin(), WirePorts.end(), [I, J](const auto& W) {
                                       return (W.first == I && W.second == J) || (W.first == J && W.second == I);
                                   });
            if (OtherRole) {
                DeviceOf[I] = J;
            } else {
                P.Why = serial::TOpenResult::Of(serial::TOpenError::SameDevice);
                P.Other = Ports[J].Choice;
                DeviceOf[I] = Ports.size();
            }
            break;
        }
        if (DeviceOf[I] != I)
            continue;
        P.Device = cable::OpenCablePort(P.Choice, O.Line, O.Exclusive, P.Why);
    }
    for (std::size_t I = 0; I < Ports.size(); ++I) {
        TOpenPort& P = Ports[I];
        const bool Refused = DeviceOf[I] == Ports.size() || (DeviceOf[I] == I && !P.Device);
        if (!Refused)
            continue;
        AllOpen = false;
        const std::string Text = portnames::OpenFailureText(P.Choice, P.Why, P.Other);
        SayLine(stderr, Text);
        Refusals.push_back("{\"name\": " + JsonString(P.Choice.Name) + ", \"cause\": \""
                           + portnames::OpenErrorName(P.Why.Error) + "\", \"errno\": "
                           + std::to_string(P.Why.Errno) + ", \"text\": " + JsonString(Text) + "}");
    }
    if (!AllOpen)
        return Finish(TExitStatus::NotRun, "a port would not open");
    for (const TOpenPort& P : Ports) {
        if (!P.Device)
            continue;
        for (const serial::TStaleLock& L : P.Why.TakenOver)
            SayLine(stderr, "portbench-cli: " + portnames::TakeoverText(P.Choice, L));
        if (!P.Why.Openers.empty())
            SayLine(stderr, "portbench-cli: warning: " + portnames::SharedText(P.Choice, P.Why.Openers));
    }

    // 3. The UART's own loopback, where asked and where the driver has one;
    // the device puts the bit back as found when it closes.
    if (O.ChipLoopback) {
        for (const TOpenPort& P : Ports) {
            if (!P.Device)
                continue;
            serial::TModemLines Lines;
            if (!P.Device->GetModemLines(Lines)) {
                SayLine(stderr, "portbench-cli: " + P.Choice.Label
                                    + " has no loopback of its own: its driver has no modem control lines"
                                      " (a pseudo-terminal, say); test it with a loopback plug instead");
                return Finish(TExitStatus::NotRun, "the driver has no loopback");
            }
            Lines.Loop = true;
            serial::TModemLines Held;
            if (!P.Device->SetModemLines(Lines) || !P.Device->GetModemLines(Held) || !Held.Loop) {
                SayLine(stderr, "portbench-cli: " + P.Choice.Label
                                    + " has no loopback of its own: its driver did not take the loop bit");
                return Finish(TExitStatus::NotRun, "the driver has no loopback");
            }
        }
    }

    // 4. Every wire at once.
    const std::uint32_t Seed = O.Seed ? *O.Seed : std::random_device{}();
    std::vector<TLoopFacts> Facts;
    std::vector<cable::TLoopWire> Wires;
    double Slowest = 0;
    for (std::size_t W = 0; W < WirePorts.size(); ++W) {
        const TOpenPort& Out = Ports[DeviceOf[WirePorts[W].first]];
        const TOpenPort& In = Ports[DeviceOf[WirePorts[W].second]];
        serial::TLineSettings Held = Out.Device->GetCommState();
        if (O.Line)
            Held.Flow = O.Line->Flow;
        TLoopFacts F;
        F.Out = Ports[WirePorts[W].first].Choice;
        F.In = Ports[WirePorts[W].second].Choice;
        F.Plug = O.Wires[W].Plug;
        F.ChipLoopback = O.ChipLoopback;
        F.Line = serial::LineFormatText(Held);
        F.CharactersPerSecond = serial::CharactersPerSecond(Held);
        F.Seed = Seed;
        Slowest = Slowest == 0 ? F.CharactersPerSecond : std::min(Slowest, F.CharactersPerSecond);
        Facts.push_back(F);
        Wires.push_back({Out.Device.get(), In.Device.get(), Held});
    }
    cable::TLoopPlan Plan;
    Plan.Seed = Seed;
    Plan.Rate = O.Rate;
    Plan.Bytes = O.Bytes;
    Plan.Duration = std::chrono::milliseconds(static_cast<long>(O.Duration * 1000));
    // Five seconds of the slowest line, unless told.
    if (O.Bytes == 0 && O.Duration <= 0)
        Plan.Bytes = static_cast<std::uint64_t>(std::max(1024.0, 5 * (O.Rate > 0 ? std::min(O.Rate, Slowest) : Slowest)));
    char Amount[64];
    if (Plan.Bytes > 0)
        std::snprintf(Amount, sizeof Amount, "%llu bytes", static_cast<unsigned long long>(Plan.Bytes));
    else
        std::snprintf(Amount, sizeof Amount, "%g s", O.Duration);
    std::printf("loop: %zu %s, seed %u, %s %s\n", Wires.size(), Wires.size() == 1 ? "wire" : "wires", Seed, Amount,
                Wires.size() == 1 ? "" : "each");
    std::fflush(stdout);
    const auto Started = std::chrono::system_clock::now();
    const auto Results = cable::RunLoops(Wires, Plan, [] {
        QCoreApplication::processEvents();
        return base::QuitSignal() != 0;
    });
    const double Seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - Started).count();
    Ports.clear(); // the ports and their locks go before anything is said
    base::ReleaseTerminationSignals();

    // 5. Each wire's report and verdict; the reports.
    bool Failed = false;
    bool Gone = false;
    bool Interrupted = false;
    std::vector<TJUnitCase> Cases;
    for (std::size_t W = 0; W < Results.size(); ++W) {
        std::fputs(LoopReportText(Facts[W], Results[W]).c_str(), stdout);
        Failed = Failed || LoopFailed(Results[W]);
        Gone = Gone || Results[W].Vanished;
        Interrupted = Interrupted || Results[W].Interrupted;
        Cases.push_back(LoopCase(Facts[W], Results[W]));
        WireJson.push_back(LoopJson(Facts[W], Results[W]));
    }
    TExitStatus Status = TExitStatus::Clean;
    std::string Why = "clean";
    const int Signal = base::QuitSignal();
    if (Gone) {
        Status = TExitStatus::NotRun;
        Why = "a device went away during the test";
    } else if (Interrupted && Signal != 0) {
        Status = base::Interrupted(Signal);
        Why = "interrupted by " + base::SignalName(Signal);
        Cases.push_back({"portbench.loop", "the run", Seconds, TJUnitCase::TOutcome::Error, "interrupted", Why, {}});
    } else if (Failed) {
        Status = TExitStatus::Failed;
        Why = "a wire lost, changed or added bytes, or gave nothing back";
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        if (Status == TExitStatus::Clean || Status == TExitStatus::Failed) {
            Status = TExitStatus::OutputError;
            Why = "standard output could not be written";
        }
    }
    if (!O.JUnit.empty()) {
        std::vector<std::pair<std::string, std::string>> Properties;
        for (const TLoopFacts& F : Facts)
            Properties.emplace_back(WireName(F), F.Out.Label + (F.Plug ? "" : " -> " + F.In.Label) + ", " + F.Line);
        Properties.emplace_back("seed", std::to_string(Seed));
        Properties.emplace_back("version", PORTBENCH_VERSION);
        if (const std::string Problem = WriteReportFile(O.JUnit, JUnitReport("loop", Started, Seconds, Properties, Cases));
            !Problem.empty()) {
            SayLine(stderr, "portbench-cli: cannot write " + Problem);
            if (Status == TExitStatus::Clean || Status == TExitStatus::Failed) {
                Status = TExitStatus::OutputError;
                Why = "a report could not be written";
            }
        }
    }
    return Finish(Status, Why);
}
