/*
 * Polls a condition while Qt's events run on the calling thread, and reads the process's CPU time.
 */
#include "EventLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <sys/resource.h>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit)
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        // Done is asked once more at the deadline, so a condition that has just come true still
        // counts.
        if (std::chrono::steady_clock::now() >= Deadline)
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is pending; the sleep keeps the loop from
        // taking a whole core.
        QThread::usleep(200);
    }
    return true;
}

void Spin(std::chrono::milliseconds Duration)
{
    WaitUntil([] { return false; }, Duration);
}

std::chrono::microseconds CpuTime()
{
    rusage Usage{};
    ::getrusage(RUSAGE_SELF, &Usage);
    const auto Of = [](const timeval& T) {
        return std::chrono::seconds(T.tv_sec) + std::chrono::microseconds(T.tv_usec);
    };
    return Of(Usage.ru_utime) + Of(Usage.ru_stime);
}

} // namespace testsupport
