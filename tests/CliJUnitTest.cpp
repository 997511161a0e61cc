// The JUnit report as a CI server reads it: the strict form, each case timed
// by its round trip, names that stay the same from run to run, and failures
// that say what failed.

#include "support/Cli.h"
#include "support/LogLines.h"
#include "support/VirtualDevice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using testsupport::Cli;
using testsupport::Lines;
using testsupport::TCliResult;

namespace {

// The JUnit report as a dashboard reads it: the form Ant writes (which strict
// readers ask for), and each case's time its round trip (a timeout's, the
// wait), the suite's the run's.
struct TJUnitCase {
    const char* Name;
    const char* Mode;
    int Count;
    double MinCaseSeconds; // every case took at least this
    double MaxCaseSeconds;
};

class CliJUnitForm : public ::testing::TestWithParam<TJUnitCase> {};

TEST_P(CliJUnitForm, TakesTheStrictFormAndTimesEachCaseByItsRoundTrip)
{
    const TJUnitCase& Row = GetParam();
    testsupport::TVirtualDevice Device({Row.Mode});
    QTemporaryDir Work;
    const QString JUnit = Work.path() + "/report.xml";
    const QString Timings = Work.path() + "/timings.csv";
    const TCliResult R
        = Cli({"echo", "--count", QString::number(Row.Count), "--junit", JUnit, "--timings", Timings});
    ASSERT_LE(R.Exit, 1) << R.Err;
    QFile File(JUnit);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    QXmlStreamReader Xml(&File);
    std::vector<std::string> Children; // the suite's children, in order
    std::vector<double> CaseTimes;
    double SuiteTime = -1;
    int Depth = 0;
    while (!Xml.atEnd()) {
        Xml.readNext();
        if (Xml.isEndElement())
            --Depth;
        if (!Xml.isStartElement())
            continue;
        ++Depth;
        const QXmlStreamAttributes A = Xml.attributes();
        const std::string Name = Xml.name().toString().toStdString();
        if (Name == "testsuite") {
            for (const char* Required : {"name", "package", "id", "timestamp", "hostname", "tests",
                                         "failures", "errors", "skipped", "time"})
                EXPECT_TRUE(A.hasAttribute(Required)) << "testsuite lacks " << Required;
            EXPECT_TRUE(std::regex_match(A.value("timestamp").toString().toStdString(),
                                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
                << A.value("timestamp").toString().toStdString();
            EXPECT_FALSE(A.value("hostname").isEmpty());
            SuiteTime = A.value("time").toDouble();
        }
        if (Depth == 3)
            Children.push_back(Name);
        if (Name == "testcase") {
            for (const char* Required : {"name", "classname", "time"})
                EXPECT_TRUE(A.hasAttribute(Required)) << "testcase lacks " << Required;
            CaseTimes.push_back(A.value("time").toDouble());
        }
        if (Name == "property") {
            EXPECT_TRUE(A.hasAttribute("name"));
            EXPECT_TRUE(A.hasAttribute("value"));
        }
    }
    ASSERT_FALSE(Xml.hasError()) << Xml.errorString().toStdString();
    ASSERT_GE(Children.size(), 3U);
    EXPECT_EQ(Children.front(), "properties");
    EXPECT_EQ(Children[Children.size() - 2], "system-out");
    EXPECT_EQ(Children.back(), "system-err");
    ASSERT_EQ(CaseTimes.size(), static_cast<std::size_t>(Row.Count));
    double Sum = 0;
    for (const double T : CaseTimes) {
        EXPECT_GE(T, Row.MinCaseSeconds);
        EXPECT_LE(T, Row.MaxCaseSeconds);
        Sum += T;
    }
    EXPECT_GE(SuiteTime, Sum);
    // A replied probe's time is the round trip its timings row gives.
    QFile Csv(Timings);
    ASSERT_TRUE(Csv.open(QIODevice::ReadOnly));
    const std::vector<std::string> Rows = Lines(Csv.readAll().toStdString());
    ASSERT_EQ(Rows.size(), CaseTimes.size() + 1);
    for (std::size_t I = 0; I < CaseTimes.size(); ++I) {
        std::vector<std::string> Fields;
        std::stringstream Row(Rows[I + 1]);
        for (std::string F; Fields.size() < 4 && std::getline(Row, F, ',');)
            Fields.push_back(F);
        ASSERT_EQ(Fields.size(), 4U);
        if (!Fields[3].empty()) {
            EXPECT_NEAR(CaseTimes[I], std::stod(Fields[3]) / 1000, 0.0001) << Rows[I + 1];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliJUnitForm,
                         ::testing::Values(TJUnitCase{"Replies", "echo", 5, 0.005, 0.5},
                                           TJUnitCase{"Timeouts", "silent", 2, 0.9, 2.0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Two runs of the same test give the same case names; a failure says what failed.
TEST(CliJUnit, CaseNamesAreStableFromRunToRunAndFailuresSayWhat)
{
    const testsupport::TVirtualDevice Device({"corrupt"});
    const QTemporaryDir Work;
    std::vector<std::vector<std::string>> Names(2);
    std::vector<std::string> Messages;
    for (int Run = 0; Run < 2; ++Run) {
        const QString Report = Work.path() + "/run" + QString::number(Run) + ".xml";
        const TCliResult R = Cli({"echo", "--count", "8", "--junit", Report});
        EXPECT_EQ(R.Exit, 1) << R.Err;
        QFile File(Report);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        QXmlStreamReader Xml(&File);
        while (!Xml.atEnd()) {
            Xml.readNext();
            if (Xml.isStartElement() && Xml.name() == QStringLiteral("testcase"))
                Names[static_cast<std::size_t>(Run)].push_back(
                    Xml.attributes().value("name").toString().toStdString());
            if (Xml.isStartElement() && Xml.name() == QStringLiteral("failure")) {
                Messages.push_back(Xml.attributes().value("message").toString().toStdString());
                EXPECT_TRUE(Xml.readElementText().contains("Data mismatch:"));
            }
        }
        EXPECT_FALSE(Xml.hasError());
    }
    EXPECT_EQ(Names[0], (std::vector<std::string>{"probe 1", "probe 2", "probe 3", "probe 4", "probe 5",
                                                  "probe 6", "probe 7", "probe 8"}));
    EXPECT_EQ(Names[0], Names[1]);
    ASSERT_FALSE(Messages.empty());
    // One byte changed: the texts are as long, and the message says where they part.
    for (const std::string& M : Messages) {
        std::smatch Part;
        ASSERT_TRUE(std::regex_match(
            M, Part,
            std::regex(
                R"(mismatch: the reply differs from the probe from byte (\d+) \(the probe has (\d+), the reply (\d+)\))")))
            << M;
        EXPECT_EQ(Part[2], Part[3]) << M;
        EXPECT_LE(std::stoul(Part[1]), std::stoul(Part[2])) << M;
    }
}

} // namespace
