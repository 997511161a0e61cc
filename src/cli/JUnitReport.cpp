/*
 * Writes the report as text in one pass over the suites. The cases of a suite are put together
 * before its opening tag, and the suites before the root's, because those tags carry counts known
 * only once everything inside has been seen. The overload for a single suite wraps its arguments
 * and goes the same way.
 */
#include "JUnitReport.h"

#include "Numbers.h"
#include "TermText.h"
#include "base/HostName.h"

#include <cstdio>
#include <ctime>

namespace {

// When the run began, as a JUnit report gives it: UTC, to the second, no zone.
std::string UtcStamp(std::chrono::system_clock::time_point At)
{
    const std::time_t T = std::chrono::system_clock::to_time_t(At);
    // gmtime_r fills the caller's own struct, where gmtime would hand out a static one shared
    // between threads.
    std::tm Utc{};
    ::gmtime_r(&T, &Utc);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%S", &Utc);
    return Text;
}

} // namespace

std::string JUnitReport(const std::vector<TJUnitSuite>& Suites)
{
    std::size_t AllTests = 0;
    std::size_t AllFailures = 0;
    std::size_t AllErrors = 0;
    // The root's time is the longest suite's and not the sum, which suits suites that run at the
    // same time: 5 s and 7.5 s give 7.500.
    double AllSeconds = 0;
    std::string Body;
    for (std::size_t Id = 0; Id < Suites.size(); ++Id) {
        const TJUnitSuite& S = Suites[Id];
        std::size_t Failures = 0;
        std::size_t Errors = 0;
        std::size_t Skipped = 0;
        std::string Cases;
        // A negative duration is written as zero, and an error's time is given three decimals
        // where the other outcomes get four.
        for (const TJUnitCase& C : S.Cases) {
            // Case times to the tenth of a millisecond, the suite's to the millisecond.
            Cases += "    <testcase classname=\"" + XmlText(C.Class) + "\" name=\"" + XmlText(C.Name)
                   + "\" time=\""
                   + Fixed(std::max(0.0, C.Seconds), C.Outcome == TJUnitCase::TOutcome::Error ? 3 : 4) + "\"";
            // A passed case has no child element, so its tag closes itself and the rest of the
            // loop is passed over.
            if (C.Outcome == TJUnitCase::TOutcome::Passed) {
                Cases += "/>\n";
                continue;
            }
            if (C.Outcome == TJUnitCase::TOutcome::Skipped) {
                ++Skipped;
                Cases += ">\n      <skipped message=\"" + XmlText(C.Message) + "\"/>\n    </testcase>\n";
                continue;
            }
            // Only failures and errors get this far; an outcome added to the enum without a branch
            // above would be counted and written as an error.
            const bool Failure = C.Outcome == TJUnitCase::TOutcome::Failure;
            ++(Failure ? Failures : Errors);
            // Without text the element closes itself; with text it needs a closing tag of the same
            // name, hence the second choice between the two words.
            Cases += ">\n      <" + std::string(Failure ? "failure" : "error") + " type=\"" + XmlText(C.Type)
                   + "\" message=\"" + XmlText(C.Message) + "\""
                   + (C.Text.empty() ? "/>\n"
                                     : ">" + XmlText(C.Text) + "</" + (Failure ? "failure" : "error") + ">\n")
                   + "    </testcase>\n";
        }
        std::string Props;
        for (const auto& [Name, Value] : S.Properties)
            Props += "      <property name=\"" + XmlText(Name) + "\" value=\"" + XmlText(Value) + "\"/>\n";
        // The tests figure includes skipped cases: ten cases with one failure and two skipped give
        // tests 10, failures 1, and skipped 2 further on.
        const std::string Counts = "tests=\"" + std::to_string(S.Cases.size()) + "\" failures=\""
                                 + std::to_string(Failures) + "\" errors=\"" + std::to_string(Errors) + "\"";
        // The id is the suite's position in the vector, counted from 0.
        Body += "  <testsuite name=\"" + XmlText(S.Name) + "\" package=\"portbench\" id=\""
              + std::to_string(Id) + "\" timestamp=\"" + UtcStamp(S.StartedAt) + "\" hostname=\""
              + XmlText(base::HostName()) + "\" " + Counts + " skipped=\"" + std::to_string(Skipped)
              + "\" time=\"" + Fixed(S.Seconds, 3) + "\">\n    <properties>\n" + Props + "    </properties>\n"
              + Cases + "    <system-out/>\n    <system-err/>\n  </testsuite>\n";
        AllTests += S.Cases.size();
        AllFailures += Failures;
        AllErrors += Errors;
        AllSeconds = std::max(AllSeconds, S.Seconds);
    }
    const std::string Counts = "tests=\"" + std::to_string(AllTests) + "\" failures=\""
                             + std::to_string(AllFailures) + "\" errors=\"" + std::to_string(AllErrors)
                             + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"portbench\" " + Counts + " time=\""
         + Fixed(AllSeconds, 3) + "\">\n" + Body + "</testsuites>\n";
}

std::string JUnitReport(const std::string& SuiteName, std::chrono::system_clock::time_point StartedAt,
                        double Seconds, const std::vector<std::pair<std::string, std::string>>& Properties,
                        const std::vector<TJUnitCase>& Cases)
{
    return JUnitReport({TJUnitSuite{SuiteName, StartedAt, Seconds, Properties, Cases}});
}
