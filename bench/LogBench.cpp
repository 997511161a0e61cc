// The log: appending typical lines, what each costs beyond its bytes, and
// what painting and scrolling the view cost at the end; against the obvious
// alternative, a QListWidget with one item per line.
// Usage: bench_log model LINES | bench_log widget LINES

#include "Timing.h"
#include "run/HexDump.h"
#include "testkit/EventLoop.h"
#include "window/ByteText.h"
#include "window/LogModel.h"

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::Median;
using bench::Ms;
using bench::TClock;

// A typical run's lines: mismatch reports (stamp, texts, hex, blank) and timeouts.
std::vector<std::string> TypicalLines()
{
    const std::string Probe = "3796174982=4182529786,2180050607,3809380472,2960793660";
    // The reply is the probe with a line feed in front, so the two differ by one byte.
    const std::string Reply = "\n3796174982=4182529786,2180050607,3809380472,2960793660";
    return {"[6/29/2013 7:11:52 PM] Data mismatch:", Reply + " <> " + Probe,
            HexDump(Reply) + " <> " + HexDump(Probe), "", "[6/29/2013 7:11:53 PM] Timeout."};
}

// Grabbing the viewport paints it before the call returns, so the clock covers the painting itself
// and not just a request for it.
double MedianPaint(QAbstractItemView& View, int Times)
{
    std::vector<double> T;
    for (int I = 0; I < Times; ++I) {
        const auto S = TClock::now();
        (void)View.viewport()->grab();
        T.push_back(Ms(TClock::now() - S));
    }
    return Median(T);
}

// Page steps spread over the whole log, each painted: the median time per page.
double ScrollThrough(QAbstractItemView& View)
{
    QScrollBar* Bar = View.verticalScrollBar();
    std::vector<double> T;
    for (int I = 0; I <= 200; ++I) {
        const auto S = TClock::now();
        // Widened before multiplying: a maximum of 20,000,000 times 200 is 4,000,000,000, too
        // large for an int. The step at 200 lands exactly on the maximum.
        Bar->setValue(static_cast<int>(static_cast<long long>(Bar->maximum()) * I / 200));
        (void)View.viewport()->grab();
        T.push_back(Ms(TClock::now() - S));
    }
    return Median(T);
}

} // namespace

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    const bool Widget = argc > 1 && std::strcmp(argv[1], "widget") == 0;
    const std::size_t Lines = argc > 2 ? std::stoull(argv[2]) : 10'000'000;
    const auto Typical = TypicalLines();

    std::size_t Bytes = 0;
    // Read before either container exists, so that the growth measured below includes what the
    // container takes.
    const std::size_t Before = testsupport::ResidentBytes();
    const auto Start = TClock::now();
    TLogModel Model;
    QListWidget List;
    for (std::size_t I = 0; I < Lines; ++I) {
        const std::string& L = Typical[I % Typical.size()];
        if (Widget)
            List.addItem(ByteText(L));
        else
            Model.Add(L);
        Bytes += L.size();
    }
    // Milliseconds times 1e6 are nanoseconds: 1000 ms over 10,000,000 lines is 100 ns a line.
    const double Append = Ms(TClock::now() - Start) * 1e6 / static_cast<double>(Lines);
    // What the process grew by, less the lines' own bytes. The widget holds UTF-16 text, so its
    // second byte per character counts as overhead here.
    const double PerLine
        = (static_cast<double>(testsupport::ResidentBytes() - Before) - static_cast<double>(Bytes))
        / static_cast<double>(Lines);

    QListView View;
    QAbstractItemView* Shown = &View;
    if (Widget) {
        Shown = &List;
        // With uniform sizes the view measures one row and applies that to the rest; otherwise the
        // layout would measure every row.
        List.setUniformItemSizes(true);
    } else {
        View.setUniformItemSizes(true);
        // Attached only after the appends, so their time holds no work by a view.
        View.setModel(&Model);
    }
    Shown->resize(361, 177);
    Shown->show();
    // Started after show(), so this figure covers the jump to the end and the events still
    // pending, not the show() call.
    const auto Layout = TClock::now();
    Shown->scrollToBottom();
    QCoreApplication::processEvents();
    const double FirstShow = Ms(TClock::now() - Layout);
    // Has to come before ScrollThrough, whose first step leaves the end of the log for the top.
    const double Paint = MedianPaint(*Shown, 21);
    const double Scroll = ScrollThrough(*Shown);

    if (Widget) {
        std::printf(
            "| log, QListWidget | %zu lines | append %.0f ns/line | resident beyond the bytes %.1f B/line "
            "| show at end %.1f ms | paint at end %.2f ms | page while scrolling %.2f ms |\n",
            Lines, Append, PerLine, FirstShow, Paint, Scroll);
    } else {
        std::printf(
            "| log, TLogModel | %zu lines | append %.0f ns/line | beyond the bytes %.1f B/line (resident "
            "%.1f) | show at end %.1f ms | paint at end %.2f ms | page while scrolling %.2f ms |\n",
            Lines, Append, static_cast<double>(Model.OverheadBytes()) / static_cast<double>(Lines), PerLine,
            FirstShow, Paint, Scroll);
    }
    // The peak is the whole process's, painting and scrolling included. The text after "VmHWM:"
    // brings its own newline, so the format has none; if the file cannot be opened, this row is
    // left out.
    if (FILE* F = std::fopen("/proc/self/status", "r")) {
        char Line[256];
        while (std::fgets(Line, sizeof Line, F) != nullptr)
            if (std::strncmp(Line, "VmHWM:", 6) == 0)
                std::printf("| log, %s | peak resident after %zu lines | %s",
                            Widget ? "QListWidget" : "TLogModel", Lines, Line + 6);
        std::fclose(F);
    }
    return 0;
}
