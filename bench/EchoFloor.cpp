// The Echo Test's floor: a plain Qt program that does only the design's work
// at the design's rate, for scripts/bench to set portbench's cost beside.
//  - both ports open at 19200 7E1, each polled every 25 ms;
//  - on the in port, a notifier for arriving bytes and a 5 ms single-shot
//    timer for the quiet that completes a read; a poll collects a completed
//    read and re-arms the next, which starts that port's 25 ms anew (the
//    design's poll timer is off while a read is re-armed); the next poll
//    delivers its lines (cut at CR);
//  - a line brings the tick forward (1 ms); a tick compares the line with the
//    probe, writes the next probe and re-arms for a second;
//  - the label painted at most five times a second, where the design's
//    window has it (a window of the design's size, so that a paint costs
//    what it costs there).
// No log, no observer, no error report, no locks: nothing the design's
// behaviour does not need. Usage: bench_echo_floor (ports from
// $PORTBENCH_PORTS/com9 and com7); it counts mismatches and timeouts on
// standard error when closed.

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

int OpenPort(const std::string& Path)
{
    const int Fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        std::perror(Path.c_str());
        std::exit(2);
    }
    termios T{};
    ::tcgetattr(Fd, &T);
    ::cfmakeraw(&T);
    T.c_cflag = (T.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARODD | CSTOPB)) | CS7 | PARENB | CLOCAL | CREAD;
    ::cfsetspeed(&T, B19200);
    ::tcsetattr(Fd, TCSANOW, &T);
    return Fd;
}

class TFloor {
public:
    TFloor(int Out, int In, QLabel& Label)
        : FOut(Out), FIn(In), FLabel(Label), FNotifier(In, QSocketNotifier::Read)
    {
        for (QTimer* T : {&FOutPoll, &FInPoll, &FQuiet, &FTick, &FPaint})
            T->setTimerType(Qt::PreciseTimer);
        FOutPoll.setInterval(25);
        QObject::connect(&FOutPoll, &QTimer::timeout, [this] { PollOut(); });
        FInPoll.setInterval(25);
        QObject::connect(&FInPoll, &QTimer::timeout, [this] { PollIn(); });
        FQuiet.setSingleShot(true);
        QObject::connect(&FQuiet, &QTimer::timeout, [this] { ReadDone = true; });
        QObject::connect(&FNotifier, &QSocketNotifier::activated, [this] { Arrived(); });
        FTick.setSingleShot(true);
        QObject::connect(&FTick, &QTimer::timeout, [this] { Tick(); });
        FPaint.setSingleShot(true);
        QObject::connect(&FPaint, &QTimer::timeout,
                         [this] { FLabel.setText(QString::fromStdString(FProbe)); });
        FOutPoll.start();
        FInPoll.start();
        FTick.start(1);
    }

    ~TFloor() { std::fprintf(stderr, "mismatches %d, timeouts %d\n", FMismatches, FTimeouts); }

private:
    void PollOut()
    {
        char Drop[256];
        while (::read(FOut, Drop, sizeof Drop) > 0) {
        }
    }

    void Arrived()
    {
        char Bytes[256];
        const ssize_t N = ::read(FIn, Bytes, sizeof Bytes);
        if (N > 0) {
            FRead.append(Bytes, static_cast<std::size_t>(N));
            FQuiet.start(5);
        }
    }

    // A completed read is collected by one poll and delivered by the next.
    void PollIn()
    {
        if (ReadDone) {
            ReadDone = false;
            FReceived += FRead;
            FRead.clear();
            FInPoll.start();
            return;
        }
        for (std::size_t Cr; (Cr = FReceived.find('\r')) != std::string::npos;) {
            FLine = FReceived.substr(0, Cr);
            FReceived.erase(0, Cr + 1);
            FArrived = true;
            FTick.start(1);
        }
    }

    void Tick()
    {
        PollIn();
        PollIn();
        if (!FArrived)
            ++FTimeouts;
        else if (FLine != FProbe)
            ++FMismatches;
        FProbe = std::to_string(FRandom()) + "=" + std::to_string(FRandom()) + "," + std::to_string(FRandom())
               + "," + std::to_string(FRandom()) + "," + std::to_string(FRandom());
        FArrived = false;
        (void)!::write(FOut, FProbe.data(), FProbe.size());
        if (!FPaint.isActive())
            FPaint.start(200);
        FTick.start(1000);
    }

    int FOut;
    int FIn;
    QLabel& FLabel;
    QSocketNotifier FNotifier;
    QTimer FOutPoll, FInPoll, FQuiet, FTick, FPaint;
    std::mt19937 FRandom{1};
    std::string FRead, FReceived, FLine, FProbe;
    bool ReadDone = false;
    bool FArrived = true;
    int FMismatches = 0;
    int FTimeouts = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    const char* Ports = std::getenv("PORTBENCH_PORTS");
    if (Ports == nullptr) {
        std::fputs("bench_echo_floor: PORTBENCH_PORTS names the ports' folder\n", stderr);
        return 2;
    }
    QWidget Window;
    Window.resize(377, 277);
    Window.setWindowTitle(QStringLiteral("floor"));
    QLabel Label(&Window);
    Label.setGeometry(8, 256, 361, 17);
    Window.show();
    TFloor Floor(OpenPort(std::string(Ports) + "/com9"), OpenPort(std::string(Ports) + "/com7"), Label);
    return QApplication::exec();
}
