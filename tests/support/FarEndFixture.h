#pragma once
// The device under test between ports COM9 (out) and COM7 (in), played by
// the test, beside whatever front end Base gives (Base holds the TPortFolder
// Ports): the run alone, or the window on it.

#include "support/FarEnd.h"
#include "support/PtyPorts.h"
#include "testkit/EventLoop.h"

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

template <class Base>
class FarEndFixture : public Base {
protected:
    TPtyPort* Out = &this->Ports.Add(9);
    TPtyPort* In = &this->Ports.Add(7);
    TFarEnd Far{*Out, *In};

    // Runs the program and the far end until Done() or Limit.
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
        Out = &this->Ports.Add(9);
        In = &this->Ports.Add(7);
        Far.Rewire(*Out, *In);
    }
};

} // namespace testsupport
