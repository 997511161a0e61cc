// Copying from the log: Select All and Copy over a long log in the real
// window (offscreen), as a user would press Ctrl+A and Ctrl+C.
// Usage: bench_copy LINES

#include "Timing.h"
#include "run/HexDump.h"
#include "window/LogModel.h"
#include "window/MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using bench::Median;
using bench::Ms;
using bench::TClock;

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    const std::size_t Lines = argc > 1 ? std::stoull(argv[1]) : 100'000;
    TMainForm Form;
    Form.show();
    const std::string Stamp = "[6/29/2013 7:11:52 PM] ";
    const std::string Probe = "3796174982=4182529786,2180050607,3809380472,2960793660";
    const std::string Reply = "\n" + Probe;
    // Each pass adds four rows, so LINES is rounded up to a multiple of four: 10 gives passes at
    // 0, 4 and 8, twelve rows. The table prints the log's own count.
    for (std::size_t I = 0; I < Lines; I += 4) {
        Form.Log().Add(Stamp + "Data mismatch:", Stamp.size());
        Form.Log().Add(Reply + " <> " + Probe);
        Form.Log().Add(HexDump(Reply) + " <> " + HexDump(Probe));
        Form.Log().Add("");
    }
    // Lets the view deal with the appended rows now, so the first timed run does not pay for them.
    QCoreApplication::processEvents();
    // Both actions are taken by position, which relies on the window adding Copy first and Select
    // All second.
    QAction* Copy = Form.MainList()->actions().at(0);
    QAction* SelectAll = Form.MainList()->actions().at(1);
    std::vector<double> SelectTimes;
    std::vector<double> CopyTimes;
    qsizetype Chars = 0;
    for (int Run = 0; Run < 5; ++Run) {
        // Cleared outside the timed span, so that each run selects from nothing.
        Form.MainList()->clearSelection();
        QCoreApplication::processEvents();
        auto S = TClock::now();
        SelectAll->trigger();
        QCoreApplication::processEvents();
        SelectTimes.push_back(Ms(TClock::now() - S));
        // Copy works on the selection just made, so it has to follow Select All in the same run.
        S = TClock::now();
        Copy->trigger();
        QCoreApplication::processEvents();
        CopyTimes.push_back(Ms(TClock::now() - S));
        Chars = QApplication::clipboard()->text().size();
    }
    std::printf("| copy from the log | %zu lines, %lld characters | Select All %.1f ms | Copy %.1f ms "
                "(median of 5) |\n",
                Form.Log().Count(), static_cast<long long>(Chars), Median(SelectTimes), Median(CopyTimes));
    return 0;
}
