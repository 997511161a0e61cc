#include "JUnitReport.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

std::string Fixed(double Value, int Decimals)
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
    return Text;
}

// When the run began, as a JUnit report gives it: UTC, to the second, no zone.
std::string UtcStamp(std::chrono::system_clock::time_point At)
{
    const std::time_t T = std::chrono::system_clock::to_time_t(At);
    std::tm Utc{};
    ::gmtime_r(&T, &Utc);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%S", &Utc);
    return Text;
}

std::string HostName()
{
    char Name[256] = {};
    if (::gethostname(Name, sizeof Name - 1) != 0 || Name[0] == '\0')
        return "localhost";
    return Name;
}

} // namespace

std::string XmlText(const std::string& Text)
{
    std::string Out;
    for (const char C : Text) {
        switch (C) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        default: Out += C; break;
        }
    }
    return Out;
}

std::string JUnitReport(const std::string& SuiteName, std::chrono::system_clock::time_point StartedAt,
                        double Seconds, const std::vector<std::pair<std::string, std::string>>& Properties,
                        const std::vector<TJUnitCase>& Cases)
{
    std::size_t Failures = 0;
    std::size_t Errors = 0;
    std::string Body;
    for (const TJUnitCase& C : Cases) {
        // Case times to the tenth of a millisecond, the suite's to the millisecond.
        Body += "    <testcase classname=\"" + XmlText(C.Class) + "\" name=\"" + XmlText(C.Name)
              + "\" time=\""
              + Fixed(std::max(0.0, C.Seconds), C.Outcome == TJUnitCase::TOutcome::Error ? 3 : 4) + "\"";
        if (C.Outcome == TJUnitCase::TOutcome::Passed) {
            Body += "/>\n";
            continue;
        }
        const bool Failure = C.Outcome == TJUnitCase::TOutcome::Failure;
        ++(Failure ? Failures : Errors);
        Body += ">\n      <" + std::string(Failure ? "failure" : "error") + " type=\"" + XmlText(C.Type)
              + "\" message=\"" + XmlText(C.Message) + "\""
              + (C.Text.empty() ? "/>\n"
                                : ">" + XmlText(C.Text) + "</" + (Failure ? "failure" : "error") + ">\n")
              + "    </testcase>\n";
    }
    std::string Props;
    for (const auto& [Name, Value] : Properties)
        Props += "      <property name=\"" + XmlText(Name) + "\" value=\"" + XmlText(Value) + "\"/>\n";
    const std::string Counts = "tests=\"" + std::to_string(Cases.size()) + "\" failures=\""
                             + std::to_string(Failures) + "\" errors=\"" + std::to_string(Errors) + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"portbench\" " + Counts + " time=\""
         + Fixed(Seconds, 3) + "\">\n  <testsuite name=\"" + XmlText(SuiteName)
         + "\" package=\"portbench\" id=\"0\" timestamp=\"" + UtcStamp(StartedAt) + "\" hostname=\""
         + XmlText(HostName()) + "\" " + Counts + " skipped=\"0\" time=\"" + Fixed(Seconds, 3)
         + "\">\n    <properties>\n" + Props + "    </properties>\n" + Body
         + "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
}
