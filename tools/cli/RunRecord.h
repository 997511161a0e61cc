#pragma once
// TRunRecord: what a headless run of either test did, watched from outside
// the console: every probe or sentence sent, every line received, and the
// verdict the console logged for each probe. It makes the summary and the
// JUnit report; the tests themselves run in the console as in the window.

#include "console/RunObserver.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class TLogModel;

class TRunRecord : public TRunObserver {
public:
    enum class TTest { Echo, Pairs };
    using TClock = std::chrono::steady_clock;

    TRunRecord(TTest Test, const TLogModel& Log);

    // Reached runs once Done() comes to Count.
    void SetLimit(std::size_t Count, std::function<void()> Reached);

    void Sent(const std::string& Data, std::uint32_t Written) override;
    void LineArrived(const std::string& Line) override;

    // Echo: probes judged (each tick after the first judges one); pairs: pairs written.
    [[nodiscard]] std::size_t Done() const;
    [[nodiscard]] std::size_t Mismatches() const { return FMismatches; }
    [[nodiscard]] std::size_t Timeouts() const { return FTimeouts; }
    // The console logged a mismatch or a timeout, or a write fell short.
    [[nodiscard]] bool Failed() const;

    // Counts what the log gained since the last look; call once the run ended.
    void Finish();

    [[nodiscard]] std::string Summary() const;
    [[nodiscard]] std::string JUnit(const std::string& SuiteName) const;

private:
    struct TCase {
        std::string Sent;
        TClock::time_point At;
        std::uint32_t Written = 0;
        // Filled when judged: "" clean, or "mismatch" / "timeout", with the report's lines.
        std::string Verdict;
        std::string Report;
        double LatencyMs = -1; // its reply to the next send; -1 without a reply
        bool Judged = false;
    };

    void Record(const std::string& Data, std::uint32_t Written);
    void JudgeSinceLastLook(TCase* Case);

    TTest FTest;
    const TLogModel& FLog;
    std::size_t FLogSeen = 0;
    std::vector<TCase> FCases;
    // Reports logged before the first probe (a line left from an earlier run).
    std::string FBeforeFirst;
    bool FLineSinceSend = false;
    TClock::time_point FLastLine;
    std::size_t FMismatches = 0;
    std::size_t FTimeouts = 0;
    TClock::time_point FStarted = TClock::now();
    std::size_t FLimit = 0;
    std::function<void()> FReached;
};
