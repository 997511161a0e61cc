/*
 * Drives the event loop from the calling thread and reads the process's own resource use.
 * WaitUntil holds the only loop: check, process events, sleep briefly. Spin and LongestStall run
 * through it with conditions of their own.
 */
#include "EventLoop.h"

#include "base/EventLoop.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit)
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        // Asks again because Done may have turned true since the check above; a Limit of zero can
        // thus call it twice.
        if (std::chrono::steady_clock::now() >= Deadline)
            return Done();
        base::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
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

std::size_t ResidentBytes()
{
    long Pages = 0;
    long Resident = 0;
    if (FILE* F = std::fopen("/proc/self/statm", "r")) {
        // The second field counts resident pages, not bytes; a failed open or read yields 0.
        if (std::fscanf(F, "%ld %ld", &Pages, &Resident) != 2)
            Resident = 0;
        std::fclose(F);
    }
    return static_cast<std::size_t>(Resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::chrono::milliseconds LongestStall(const std::function<bool()>& Step, std::chrono::milliseconds Duration)
{
    auto Last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration Longest{0};
    WaitUntil(
        [&] {
            const auto Now = std::chrono::steady_clock::now();
            // Each gap includes Step, event handling and the sleep: rounds at 0, 1 and 31 ms give
            // 30.
            Longest = std::max(Longest, Now - Last);
            Last = Now;
            // Returning true ends the measurement before Duration.
            return Step();
        },
        Duration);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Longest);
}

} // namespace testsupport
