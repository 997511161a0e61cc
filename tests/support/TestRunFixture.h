#pragma once
// A test run with no window: the run object on ports COM9 (out) and COM7
// (in), the test playing the device between them, and what the run told its
// observer kept for the test to read.

#include "base/ErrorReport.h"
#include "portnames/PortChoice.h"
#include "run/TestRun.h"
#include "support/FarEndFixture.h"
#include "support/LogLines.h"
#include "support/PtyPorts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// What the run reported, as a front end hears it.
class TRunLog : public TRunObserver {
public:
    std::vector<std::string> Lines;  // every log line, stamps included
    std::string Caption;             // what the latest-sent label would show
    std::vector<std::string> Errors; // errors that ended a tick
    int Starts = 0;
    int Stops = 0;

    void Logged(const TLogLine& Line) override { Lines.push_back(Line.Text); }
    void LatestChanged(const std::string& Text) override { Caption = Text; }
    void Started() override { ++Starts; }
    void ErrorReported(const std::string& Text) override { Errors.push_back(Text); }
    void Stopped() override { ++Stops; }
};

class RunAlone : public ::testing::Test {
protected:
    TPortFolder Ports;
    TTestRun TestRun;
    TRunLog Heard;
    // Errors the platform's error report got (a port's poll timer raising).
    std::vector<std::string> Reports;

    void SetUp() override
    {
        base::SetOnException([this](const std::string& M) { Reports.push_back(M); });
        TestRun.SetObserver(&Heard);
    }
    void TearDown() override
    {
        TestRun.SetObserver(nullptr);
        base::SetOnException(nullptr);
    }

    // Starts Test on COM9 (out) and COM7 (in), as the window's default fields name them.
    void Start(TTest Test = TTest::Echo)
    {
        ASSERT_TRUE(TestRun.Connect(Test, portnames::ComChoice(9), portnames::ComChoice(7)));
    }
    void Stop() { TestRun.Disconnect(); }

    [[nodiscard]] std::vector<std::string> LogLines(std::size_t From = 0) const
    {
        return {Heard.Lines.begin() + static_cast<std::ptrdiff_t>(std::min(From, Heard.Lines.size())),
                Heard.Lines.end()};
    }
    [[nodiscard]] std::size_t CountStamped(const std::string& Text, std::size_t From = 0) const
    {
        return testsupport::CountStamped(Heard.Lines, Text, From);
    }
};

using TestRunFixture = FarEndFixture<RunAlone>;

} // namespace testsupport
