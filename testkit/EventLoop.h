#pragma once
// Running the event loop from a test, with generous bounds.

#include <chrono>
#include <cstddef>
#include <functional>

namespace testsupport {

using namespace std::chrono_literals;

// Processes events until Done() is true or Limit has passed; the result of Done().
bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 5s);

// Processes events for Duration.
void Spin(std::chrono::milliseconds Duration);

// CPU time this process has used, user and system.
std::chrono::microseconds CpuTime();

// Resident memory of this process now, in bytes.
std::size_t ResidentBytes();

// Runs the event loop for Duration calling Step each round; the longest time
// the loop was away between two rounds (how long the window could not answer).
std::chrono::milliseconds LongestStall(const std::function<bool()>& Step, std::chrono::milliseconds Duration);

} // namespace testsupport
