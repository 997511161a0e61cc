#pragma once
// A test run with no window: the run object on ports COM9 (out) and COM7
// (in), and the test playing the device between them.

#include "run/TestRun.h"
#include "support/FarEnd.h"
#include "support/PtyPorts.h"
#include "testkit/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace testsupport {

class TestRunFixture : public ::testing::Test {
protected:
    TPortFolder Ports;
    TPtyPort* Out = &Ports.Add(9);
    TPtyPort* In = &Ports.Add(7);
    TFarEnd Far{*Out, *In};
    TTestRun TestRun;

    // Runs the run and the far end until Done() or Limit.
    bool RunUntil(const std::function<bool()>& Done,
                  std::chrono::milliseconds Limit = std::chrono::seconds(10))
    {
        return WaitUntil(
            [&] {
                Far.Step();
                return Done();
            },
            Limit);
    }
    void RunFor(std::chrono::milliseconds Duration)
    {
        RunUntil([] { return false; }, Duration);
    }
};

} // namespace testsupport
