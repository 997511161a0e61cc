#pragma once
// The device under test, played by the test between the program's out port
// and in port: each probe read from the out port may be answered on the in
// port, at once or after a delay, by a rule.

#include "support/PtyPorts.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The bytes to send back for probe number Index, or nothing.
using TReplyRule = std::function<std::optional<std::string>(const std::string& Probe, int Index)>;

class TFarEnd {
public:
    TFarEnd(TPtyPort& Out, TPtyPort& In) : FOut(&Out), FIn(&In) {}

    void SetRule(TReplyRule Rule, std::chrono::milliseconds Delay = std::chrono::milliseconds(0))
    {
        FRule = std::move(Rule);
        FDelay = Delay;
    }
    // Plays on other ports (after the device was replaced).
    void Rewire(TPtyPort& Out, TPtyPort& In)
    {
        FOut = &Out;
        FIn = &In;
        FDue.clear();
    }

    // One step: take probes (each arrives in one write), send replies that are due.
    void Step()
    {
        const std::string Got = FOut->Master() >= 0 ? FOut->ReadAvailable() : std::string();
        if (!Got.empty()) {
            Probes.push_back(Got);
            if (FRule)
                if (auto Reply = FRule(Got, static_cast<int>(Probes.size()) - 1))
                    FDue.emplace_back(std::chrono::steady_clock::now() + FDelay, std::move(*Reply));
        }
        while (!FDue.empty() && FDue.front().first <= std::chrono::steady_clock::now()) {
            if (FIn->Master() >= 0)
                FIn->Write(FDue.front().second);
            FDue.erase(FDue.begin());
        }
    }

    std::vector<std::string> Probes;

private:
    TPtyPort* FOut;
    TPtyPort* FIn;
    TReplyRule FRule;
    std::chrono::milliseconds FDelay{0};
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> FDue;
};

inline std::optional<std::string> EchoCr(const std::string& Probe, int /*Index*/) { return Probe + "\r"; }

} // namespace testsupport
