/*
 * Opens one wire, has cable::FindWiring try its modem lines, prints what was found and turns the
 * outcome into an exit status. A plug is tried in one direction, a cable in both. A mismatch with
 * the expectation does not stop the loop, so both directions of a cable are still reported, while
 * a signal or a port without modem lines ends the command at once. Wiring and verdicts go to
 * standard output, refusals and causes to standard error.
 */
#include "LinesCommand.h"

#include "CoreLoop.h"
#include "SystemPort.h"
#include "TermText.h"
#include "base/ExitStatus.h"
#include "base/QuitSignals.h"
#include "device/OpenDevice.h"
#include "netport/NetAddress.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using base::TExitStatus;

// Time for a driver to report a line that changed: a USB bridge reports its
// modem status every few milliseconds (an FTDI at its latency timer's pace).
constexpr std::chrono::milliseconds Settle{100};

// A signal that came during a step (a server's slow answer) ends the command
// there: said, and its status; none when no signal came.
std::optional<int> SignalCut(const char* While)
{
    // The signal is only polled, so this has to be called after each step that can take long; the
    // step itself has ended by then.
    const int Signal = base::QuitSignal();
    if (Signal == 0)
        return std::nullopt;
    SayLine(stderr, "portbench-cli: interrupted by " + base::SignalName(Signal) + " " + While);
    return base::Code(base::Interrupted(Signal));
}

} // namespace

int RunLines(const TLinesOptions& O, int& argc, char** argv)
{
    const auto Application = StartCoreLoop(argc, argv);
    // With Force the text stays empty, so the check is not even made.
    if (const std::string Said = O.Force ? std::string() : FirstSystemPortRefusal({O.Wire.Out, O.Wire.In});
        !Said.empty()) {
        SayLine(stderr, "portbench-cli: " + Said);
        return base::Code(TExitStatus::NotRun);
    }
    TCablePorts Ports;
    // A signal during the opening takes precedence over NotRun as the reason the ports did not
    // open.
    if (!Ports.Open({O.Wire}, std::nullopt, O.Exclusive, O.ChipLoopback))
        return SignalCut("while the ports were opened").value_or(base::Code(TExitStatus::NotRun));
    const TCableWire& W = Ports.Wires().front();
    // A plug is read where it is driven; a cable each way.
    const std::vector<bool> Ways = W.Plug ? std::vector<bool>{false} : std::vector<bool>{false, true};
    bool AsExpected = true;
    for (const bool Back : Ways) {
        // On the way back the devices and their names swap together, so that the messages name the
        // port that was really driven.
        serial::TSerialDevice& Drive = Back ? *W.InDevice : *W.OutDevice;
        serial::TSerialDevice& Read = Back ? *W.OutDevice : *W.InDevice;
        const portnames::TPortChoice& From = Back ? W.In : W.Out;
        const portnames::TPortChoice& To = Back ? W.Out : W.In;
        const auto Found = cable::FindWiring(Drive, Read, Settle, O.Break);
        // Looked at before Found, so that a try during which a signal came is reported neither as
        // wiring nor as missing lines.
        if (const auto Cut = SignalCut("while the lines were tried"))
            return *Cut;
        if (!Found) {
            // Either end being raw TCP is enough to explain missing lines. The driving end is
            // looked at first, so it is the one named when both are.
            const portnames::TPortChoice* Raw = netport::IsRawTcp(From.Path) ? &From
                                              : netport::IsRawTcp(To.Path)   ? &To
                                                                             : nullptr;
            if (Raw) {
                SayLine(stderr, "portbench-cli: " + Raw->Label
                                    + " is raw TCP, which carries the bytes alone and no modem lines: there "
                                      "are none to test (rfc2217:// carries them where the server has them)");
                return base::Code(TExitStatus::NotRun);
            }
            SayLine(stderr,
                    "portbench-cli: " + (W.Plug ? From.Label : From.Label + " or " + To.Label)
                        + " has no modem control lines ("
                        + (device::IsNetworkPath(From.Path) ? "its server gives none: ser2net in front of a "
                                                              "pseudo-terminal, say"
                                                            : "a pseudo-terminal, say")
                        + "): there are none to test");
            return base::Code(TExitStatus::NotRun);
        }
        const std::string Name
            = W.Plug ? portnames::OpenedName(From) + (O.ChipLoopback ? " (the UART's own loopback)" : "")
                     : portnames::OpenedName(From) + " -> " + portnames::OpenedName(To);
        SayLine(stdout, Name + ": " + cable::WiringText(*Found));
        if (O.Expect) {
            const std::string Problems = cable::WiringProblems(*Found, *O.Expect);
            // Once false it stays false: a cable wrong on the way out and right on the way back
            // still ends as Failed.
            AsExpected = AsExpected && Problems.empty();
            std::printf("  %s\n", Problems.empty()
                                      ? ("as expected of " + O.ExpectText).c_str()
                                      : ("FAILED: not " + O.ExpectText + ": " + Problems).c_str());
        }
    }
    Ports.Close();
    // Output is buffered, so a write error may show only at the flush; ferror catches one from an
    // earlier write. Either outranks the verdict, since the caller may not have received it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        return base::Code(TExitStatus::OutputError);
    return base::Code(AsExpected ? TExitStatus::Clean : TExitStatus::Failed);
}
