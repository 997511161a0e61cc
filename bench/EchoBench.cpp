// The echo cycle: the real console, offscreen, against the virtual device,
// instant and paced. For each probe: the time from its reply's last byte to
// the next probe's first byte, as the device saw them on the wire, against
// the floor the design's timers set (FloorModel.h).

#include "FloorModel.h"
#include "console/LogModel.h"
#include "console/MainUnit.h"
#include "support/EventLoop.h"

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

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const auto I = static_cast<std::size_t>(P / 100.0 * static_cast<double>(V.size() - 1) + 0.5);
    return V[std::min(I, V.size() - 1)];
}

void Run(const char* Name, bool Paced, std::size_t Probes, const std::string& Out)
{
    const std::string Timing = Out + "/echo-" + Name + ".timing";
    QProcess Device;
    QStringList Args{"--timing", QString::fromStdString(Timing), "echo"};
    if (Paced)
        Args.prepend("--pace");
    Device.start(QStringLiteral(PORTBENCH_VDEVICE), Args);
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
        if (LatestSent != Last) {
            Last = LatestSent;
            ++Sent;
        }
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Form.ConnectButton()->click();
    const bool Clean = Form.Log().Count() == 2;
    Device.terminate();
    Device.waitForFinished(5000);

    // probe <first byte in> <reply's last byte out>, nanoseconds
    std::vector<std::pair<double, double>> Cycles;
    std::ifstream In(Timing);
    std::string Word;
    long long A = 0;
    long long B = 0;
    while (In >> Word >> A >> B)
        if (Word == "probe")
            Cycles.emplace_back(static_cast<double>(A) / 1e6, static_cast<double>(B) / 1e6);
    std::vector<double> Latency;
    std::vector<double> Floor;
    std::vector<double> Turnaround;
    std::ofstream Data(Out + "/echo-" + Name + ".dat");
    for (std::size_t I = 0; I + 1 < Cycles.size(); ++I) {
        const double D = Cycles[I].second - Cycles[I].first;
        const double L = Cycles[I + 1].first - Cycles[I].second;
        Latency.push_back(L);
        Floor.push_back(bench::FloorLatency(D));
        Turnaround.push_back(D);
        Data << L << ' ' << Floor.back() << '\n';
    }
    const double P50 = Percentile(Latency, 50);
    const double F50 = Percentile(Floor, 50);
    std::printf(
        "| echo cycle, %s | %.1f probes/s | turnaround p50 %.1f ms | latency p50 %.1f / p90 %.1f / p99 "
        "%.1f ms | floor p50 %.1f ms | measured/floor %.3f | %s |\n",
        Name, static_cast<double>(Sent - 1) / Seconds, Percentile(Turnaround, 50), P50,
        Percentile(Latency, 90), Percentile(Latency, 99), F50, F50 > 0 ? P50 / F50 : 0,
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
