// The echo cycle: the real console, offscreen, against the virtual device,
// instant and paced. For each probe: the time from its reply's last byte to
// the next probe's first byte, as the device saw them on the wire, against
// the floor the design's timers set (FloorModel.h).

#include "Cycles.h"
#include "testkit/BuiltPaths.h"
#include "testkit/EventLoop.h"
#include "window/LogModel.h"
#include "window/MainUnit.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Run(const char* Name, bool Paced, std::size_t Probes, const std::string& Out)
{
    const std::string Timing = Out + "/echo-" + Name + ".timing";
    QProcess Device;
    QStringList Args{"--timing", QString::fromStdString(Timing), "echo"};
    if (Paced)
        Args.prepend("--pace");
    Device.start(QString(testkit::built::VirtualDevice), Args);
    Device.waitForReadyRead(5000);
    const std::string First = Device.readLine().toStdString();
    const std::string Folder = First.substr(First.find('=') + 1, First.find('\n') - First.find('=') - 1);
    ::setenv("PORTBENCH_PORTS", Folder.c_str(), 1);

    TMainForm Form;
    Form.SetTestRadiosItemIndex(0);
    Form.ConnectButton()->click();
    const auto Start = std::chrono::steady_clock::now();
    std::size_t Sent = 0;
    std::string Last;
    while (Sent < Probes + 1) {
        testsupport::Spin(std::chrono::milliseconds(1));
        if (Form.Run().LatestSent() != Last) {
            Last = Form.Run().LatestSent();
            ++Sent;
        }
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Form.ConnectButton()->click();
    const bool Clean = Form.Log().Count() == 2;
    Device.terminate();
    Device.waitForFinished(5000);

    const bench::TCycleFigures F = bench::ReadCycles(Timing);
    std::ofstream Data(Out + "/echo-" + Name + ".dat");
    for (const bench::TCycle& C : F.Cycles)
        Data << C.Latency << ' ' << C.Floor << '\n';
    std::printf("| echo cycle, %s | %.1f probes/s | %s | %s |\n", Name,
                static_cast<double>(Sent - 1) / Seconds, bench::CycleRow(F).c_str(),
                Clean ? "log clean" : "LOG NOT CLEAN");
    ::unsetenv("PORTBENCH_PORTS");
}

} // namespace

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    const std::string Out = argc > 1 ? argv[1] : ".";
    Run("instant", false, 400, Out);
    Run("paced", true, 150, Out);
    return 0;
}
