#pragma once
// A JUnit report in the form Ant writes it (which strict readers ask for),
// from its cases: one suite, its properties, one testcase a case. Every test
// of the companion writes its report through this.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct TJUnitCase {
    // Skipped: neither passed nor failed (a probe an outage took), with a message.
    enum class TOutcome { Passed, Failure, Error, Skipped };
    std::string Class;
    std::string Name;
    double Seconds = 0;
    TOutcome Outcome = TOutcome::Passed;
    // For a failure or an error: its type, its one-line message, and the text
    // under it (none for an empty element).
    std::string Type;
    std::string Message;
    std::string Text;
};

struct TJUnitSuite {
    std::string Name;
    std::chrono::system_clock::time_point StartedAt;
    double Seconds = 0;
    std::vector<std::pair<std::string, std::string>> Properties;
    std::vector<TJUnitCase> Cases;
};

// One suite a run: several where one command ran several (echo --pair).
std::string JUnitReport(const std::vector<TJUnitSuite>& Suites);

std::string JUnitReport(const std::string& SuiteName, std::chrono::system_clock::time_point StartedAt,
                        double Seconds, const std::vector<std::pair<std::string, std::string>>& Properties,
                        const std::vector<TJUnitCase>& Cases);
