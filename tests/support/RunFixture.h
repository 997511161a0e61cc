#pragma once
// A test run end to end: the console on ports COM9 (out) and COM7 (in), and
// the test playing the device between them.

#include "support/ConsoleFixture.h"
#include "support/FarEnd.h"

#include <QMetaObject>

namespace testsupport {

class RunFixture : public ConsoleFixture {
protected:
    TPtyPort* Out = &Ports.Add(9);
    TPtyPort* In = &Ports.Add(7);
    TFarEnd Far{*Out, *In};

    // Starts test Test (0 Echo Test, 1 Send Pairs) on the two ports.
    void Start(int Test = 0)
    {
        Choose(Test, "9", "7");
        Click();
        ASSERT_EQ(Form->ConnectButton()->text(), "Disconnect");
    }
    // Runs the program and the far end until Done() or Limit.
    bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 10s)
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
    // Clicks as a user does: the click waits in the event queue for the loop.
    void PostClick() const
    {
        QMetaObject::invokeMethod(Form->ConnectButton(), "click", Qt::QueuedConnection);
    }
    // What reaches the out port's far end while the program runs.
    std::string ReadOut(std::size_t Count)
    {
        std::string Got;
        WaitUntil([&] {
            Got += Out->ReadAvailable();
            return Got.size() >= Count;
        });
        return Got;
    }
    // The device is plugged in again: new ptys behind the same numbers.
    void Replug()
    {
        Out = &Ports.Add(9);
        In = &Ports.Add(7);
        Far.Rewire(*Out, *In);
    }
};

} // namespace testsupport
