// The companion's arguments, read in-process: each refusal in its own words
// (the program's own runs, in CliTest, hold the exit status and the form a
// usage error takes on standard error), and what is taken lands where the
// run reads it.

#include "cli/Arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Command and its arguments, read by that command's reader.
void Read(const std::vector<std::string>& CommandLine)
{
    // front() on an empty vector is undefined behaviour, so a row must hold at least its command.
    const std::string& Command = CommandLine.front();
    const std::vector<std::string> Args(CommandLine.begin() + 1, CommandLine.end());
    // Any word other than loop or lines goes to RunArguments together with its command, so a
    // mistyped command in a row is not caught here. The readers' results are dropped: for the
    // refusals only a throw counts.
    if (Command == "loop")
        LoopArguments(Args);
    else if (Command == "lines")
        LinesArguments(Args);
    else
        RunArguments(Command, Args);
}

struct TRefusal {
    // Becomes the last part of the gtest name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* Name;
    std::vector<std::string> CommandLine;
    // A fragment of the message, not the whole of it. Where several refusals could share their
    // wording, the row picks the part that quotes the bad value, such as "not '0x10'".
    const char* Says;
};

class ArgumentRefusals : public ::testing::TestWithParam<TRefusal> {};

// A row has three ways to end: EUsage holding the fragment passes, a plain return fails as
// "taken", and an exception of another type is not caught here, so it fails the test too.
TEST_P(ArgumentRefusals, SayTheirCause)
{
    try {
        Read(GetParam().CommandLine);
        // Reached only when Read returned, which includes a reader that took --help as a request
        // for the usage.
        ADD_FAILURE() << "taken";
    } catch (const EUsage& E) {
        EXPECT_NE(std::string(E.what()).find(GetParam().Says), std::string::npos) << E.what();
    }
}

// Some rows sit on an edge. 4294967296 is 2^32, one more than 32 unsigned bits can hold. "r.xml"
// and "./r.xml" differ as text but lead to one file, so comparing the two strings would miss the
// clash; the /dev/null row does the same with a file that exists. --help right after --junit or
// --out stands where a value belongs, and is refused as a missing value instead of bringing up the
// usage.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRefusals,
    ::testing::Values(
        TRefusal{"InForPairs", {"pairs", "--in", "7"}, "unknown argument '--in'"},
        TRefusal{"HelpAsAReportName", {"echo", "--junit", "--help"}, "--junit needs a value"},
        TRefusal{"HelpAsAPortText", {"echo", "--out", "--help"}, "--out needs a value"},
        TRefusal{"EmptyReportName", {"pairs", "--junit", ""}, "--junit needs a file name"},
        TRefusal{"TimingsForPairs", {"pairs", "--timings", "t.csv"}, "unknown argument '--timings'"},
        TRefusal{"SeedTooLarge", {"echo", "--seed", "4294967296"}, "--seed takes a whole number from 0"},
        TRefusal{"SeedInHex", {"echo", "--seed", "0x10"}, "not '0x10'"},
        TRefusal{"SeedForPairs", {"pairs", "--seed", "1"}, "unknown argument '--seed'"},
        TRefusal{"DurationBelowACycle", {"echo", "--duration", "1e-9"}, "from 1 (one probe's cycle)"},
        TRefusal{"DurationInHex", {"pairs", "--duration", "0x2"}, "not '0x2'"},
        TRefusal{"CountInHex", {"echo", "--count", "0x10"}, "not '0x10'"},
        TRefusal{"CountWithASign", {"echo", "--count", "+3"}, "not '+3'"},
        TRefusal{"CountWithABlank", {"echo", "--count", " 3"}, "not ' 3'"},
        TRefusal{"CountTwice", {"echo", "--count", "3", "--count", "4"}, "--count is given twice"},
        TRefusal{"PortTwice", {"pairs", "--out", "3", "--out", "4"}, "--out is given twice"},
        TRefusal{"ReportToADash", {"echo", "--junit", "-"}, "not '-'"},
        TRefusal{"TwoReportsOneFile",
                 {"echo", "--junit", "r.xml", "--timings", "./r.xml"},
                 "--junit and --timings name one file"},
        TRefusal{"LineWithoutAFormat", {"echo", "--line", "115200"}, "--line takes RATE,DPS[,FLOW]"},
        TRefusal{"LineOfNineBits", {"echo", "--line", "115200,9N1"}, "not '115200,9N1'"},
        TRefusal{"LineOfNoSuchParity", {"pairs", "--line", "115200,8X1"}, "not '115200,8X1'"},
        TRefusal{"LineOfThreeStopBits", {"echo", "--line", "115200,8N3"}, "not '115200,8N3'"},
        TRefusal{"LineAtRateZero", {"echo", "--line", "0,8N1"}, "not '0,8N1'"},
        TRefusal{"LineWithASign", {"echo", "--line", "+9600,8N1"}, "not '+9600,8N1'"},
        TRefusal{"LineOfNoSuchFlow", {"echo", "--line", "9600,8N1,dtr"}, "FLOW none, rtscts or xonxoff"},
        TRefusal{"LineWithAFourthField", {"echo", "--line", "9600,8N1,none,x"}, "not '9600,8N1,none,x'"},
        TRefusal{"LineTwice", {"echo", "--line", "9600,8N1", "--line", "9600,8N1"}, "--line is given twice"},
        TRefusal{
            "LoopOutWithoutIn", {"loop", "--out", "3", "--out", "4", "--in", "5"}, "one --in for each --out"},
        TRefusal{"LoopChipLoopbackOfACable",
                 {"loop", "--out", "3", "--in", "4", "--chip-loopback"},
                 "give the ports with --port"},
        TRefusal{"LoopBytesAndDuration",
                 {"loop", "--port", "3", "--bytes", "10", "--duration", "2"},
                 "--bytes or --duration, not both"},
        TRefusal{"LoopRateZero", {"loop", "--port", "3", "--rate", "0"}, "--rate takes bytes a second"},
        TRefusal{"LoopBytesInHex", {"loop", "--port", "3", "--bytes", "0x10"}, "not '0x10'"},
        TRefusal{"LinesExpectingNoTable",
                 {"lines", "--port", "3", "--expect", "RTS=XYZ"},
                 "--expect takes loopback, null-modem, or a table"},
        TRefusal{"PairWithoutAColon", {"echo", "--pair", "9"}, "--pair takes OUT:IN"},
        TRefusal{"PairWithOut", {"echo", "--pair", "9:7", "--out", "3"}, "not with --out or --in"},
        TRefusal{"PairsWithTimings",
                 {"echo", "--pair", "9:7", "--pair", "3:4", "--timings", "t.csv"},
                 "--timings is for one pair"},
        TRefusal{"TwoReportsOneExistingFile",
                 {"echo", "--summary-json", "/dev/null", "--junit", "/dev/../dev/null"},
                 "--junit and --summary-json name one file"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Calls the readers directly because, unlike Read, it needs what they return.
TEST(Arguments, LandWhereTheRunReadsThem)
{
    const auto Echo = RunArguments("echo", {"--pair", "9:7", "--pair", "rfc2217://h:2217:3", "--eol", "crlf",
                                            "--line", "115200,8N1", "--timeout", "250", "--seed", "7"});
    // An empty result means the usage was asked for; stopping here keeps the lines below from
    // dereferencing it.
    ASSERT_TRUE(Echo);
    EXPECT_EQ(Echo->Test, TTest::Echo);
    ASSERT_EQ(Echo->Pairs.size(), 2U);
    EXPECT_EQ(Echo->Pairs[1], (std::pair<std::string, std::string>{"rfc2217://h:2217", "3"}));
    // The one word crlf sets two fields, the bytes to send and the name to show.
    EXPECT_EQ(Echo->LineEnd, "\r\n");
    EXPECT_EQ(Echo->LineEndName, "CR LF");
    ASSERT_TRUE(Echo->Line);
    EXPECT_EQ(Echo->Line->BaudRate, 115200);
    EXPECT_EQ(Echo->ReplyWait, 250);
    EXPECT_EQ(Echo->Seed, 7U);

    const auto Pairs = RunArguments("pairs", {"--now", "--count", "3"});
    ASSERT_TRUE(Pairs);
    EXPECT_EQ(Pairs->Test, TTest::Pairs);
    EXPECT_TRUE(Pairs->Now);
    EXPECT_EQ(Pairs->Count, 3U);
    // No --out was given above, so this is the value the reader fills in.
    EXPECT_EQ(Pairs->Out, "9") << "the window's default";

    const auto Loop = LoopArguments({"--port", "3", "--out", "4", "--in", "5", "--rate", "1.5"});
    ASSERT_TRUE(Loop);
    // --port makes one wire and the --out with its --in another; the size is asserted before
    // either is indexed.
    ASSERT_EQ(Loop->Wires.size(), 2U);
    EXPECT_TRUE(Loop->Wires[0].Plug);
    // Joins both ends into one string, so a failure shows the whole wire, and swapped ends would
    // read "5>4".
    EXPECT_EQ(Loop->Wires[1].Out + ">" + Loop->Wires[1].In, "4>5");
    EXPECT_DOUBLE_EQ(Loop->Rate, 1.5);

    // --help anywhere asks for the usage instead.
    EXPECT_FALSE(RunArguments("echo", {"--count", "3", "--help"}));
    // The short form gives the same empty result. A refusal would throw instead, which fails this
    // test.
    EXPECT_FALSE(LoopArguments({"-h"}));
    EXPECT_FALSE(LinesArguments({"--help"}));
}

} // namespace
