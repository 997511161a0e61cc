// Integer text as the port fields take it, and the error report's wording:
// shared code, run on Linux and under Wine alike.

#include "base/IntText.h"
#include "base/ErrorReport.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Drives base::StrToInt through two tables: texts with the value each must give, and texts it must
// refuse. A refusal is an EConvertError whose message quotes the text unchanged. The last two
// tests follow such a message on its way out: ReportText closes it with a full stop, and
// RunHandler hands the text of a thrown error to the callback set with SetOnException.
struct TAccepted {
    const char* Text;
    std::int32_t Value;
};

class IntTextAccepts : public ::testing::TestWithParam<TAccepted> {};

TEST_P(IntTextAccepts, Parses) { EXPECT_EQ(base::StrToInt(GetParam().Text), GetParam().Value); }

// Hex fills all 32 bits and is read as two's complement, so "$FFFFFFFF" gives -1. Leading zeros do
// not count towards the width: "0x00000000FFFFFFFF" has 16 digits and still fits.
INSTANTIATE_TEST_SUITE_P(Forms, IntTextAccepts,
                         ::testing::Values(TAccepted{"9", 9}, TAccepted{"007", 7}, TAccepted{" 10", 10},
                                           TAccepted{"   10", 10}, TAccepted{"+5", 5}, TAccepted{"-1", -1},
                                           TAccepted{"-0", 0}, TAccepted{"2147483647", INT_MAX},
                                           TAccepted{"-2147483648", INT_MIN}, TAccepted{"$A", 10},
                                           TAccepted{"$a", 10}, TAccepted{"x0a", 10}, TAccepted{"X0A", 10},
                                           TAccepted{"0x0a", 10}, TAccepted{"0XfF", 255},
                                           TAccepted{" $A", 10}, TAccepted{"$FFFFFFFF", -1},
                                           TAccepted{"$80000000", INT_MIN}, TAccepted{"$7FFFFFFF", INT_MAX},
                                           TAccepted{"$0000000000001", 1},
                                           TAccepted{"0x00000000FFFFFFFF", -1}, TAccepted{"265", 265}));

class IntTextRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(IntTextRefuses, WithTheTextAsTyped)
{
    const std::string Text = GetParam();
    try {
        base::StrToInt(Text);
        FAIL() << "accepted '" << Text << "'";
    } catch (const base::EConvertError& E) {
        EXPECT_EQ(std::string(E.what()), "'" + Text + "' is not a valid integer value");
    }
}

// Spaces may lead but not trail, and a sign does not go with a hex prefix. Decimal stops at the
// signed range, so "2147483648" is refused although "$80000000" is accepted.
INSTANTIATE_TEST_SUITE_P(Forms, IntTextRefuses,
                         ::testing::Values("", "   ", "+", "-", "$", "x", "X", "0x", "0X", "10 ", "\t10",
                                           "1 0", "+$A", "-0x1", "+x1", "2147483648", "-2147483649",
                                           "99999999999", "$100000000", "0x123456789", "1a", "0x1g", "$-1",
                                           "--1", "\xEF\xBC\x91", "0b1", "1e3", "1.0"));

TEST(ErrorReportTest, AddsAFullStopOnlyWhereMissing)
{
    EXPECT_EQ(base::ReportText("'x' is not a valid integer value"), "'x' is not a valid integer value.");
    EXPECT_EQ(base::ReportText("Ends."), "Ends.");
    EXPECT_EQ(base::ReportText(""), ".");
}

TEST(ErrorReportTest, KeepsAMessageWholePastAZeroByte)
{
    std::vector<std::string> Reports;
    base::SetOnException([&](const std::string& M) { Reports.push_back(M); });
    // The explicit length keeps all three bytes; without it the string would end at the zero byte
    // as "9", which parses.
    const std::string Text("9\0x", 3);
    base::RunHandler([&] { base::StrToInt(Text); });
    // The callback refers to the local Reports, so it must be gone before this test returns.
    base::SetOnException(nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"'" + Text + "' is not a valid integer value"}));
}

} // namespace
