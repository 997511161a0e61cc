#pragma once
// Running the event loop from a test, with generous bounds.

#include <chrono>
#include <functional>

namespace testsupport {

using namespace std::chrono_literals;

// Processes events until Done() is true or Limit has passed; the result of Done().
bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 5s);

// Processes events for Duration.
void Spin(std::chrono::milliseconds Duration);

// CPU time this process has used, user and system.
std::chrono::microseconds CpuTime();

} // namespace testsupport
