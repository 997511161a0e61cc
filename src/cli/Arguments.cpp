/*
 * Turns the argument lists of the loop, lines and run commands into option structs, or refuses
 * them by exception. Each of the three readers drives one TArgWalk: Next steps on, the if-chain
 * picks the option, and Value or Flag consumes it, so the position and the set of seen options are
 * the state of one reading. Value texts go through small converters that return a value in range
 * or throw. Rules between options wait until the walk is over, since options may come in any
 * order. The first refusal ends the reading, so no half-filled struct reaches the caller.
 */
#include "Arguments.h"

#include "ReportFile.h"
#include "base/Exceptions.h"
#include "netport/NetAddress.h"
#include "portnames/PortChoice.h"
#include "serial/LineFormat.h"

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <utility>

// The checks below count on this not returning: LineOf, for one, dereferences its optional right
// after the test.
void Refuse(const std::string& Why) { throw EUsage(Why); }

bool IsHelp(const std::string& A) { return A == "-h" || A == "--help"; }

namespace {

// An option where a value should be: the value is missing.
bool IsOption(const std::string& A) { return A.rfind("--", 0) == 0 || IsHelp(A); }

// Decimal digits, and for Fraction one optional decimal part: no sign, no
// blank, no hex or exponent, which strtod would take.
std::optional<double> Number(const std::string& Text, bool Fraction)
{
    // Both patterns are static, so they are compiled on the first call and not for each argument.
    static const std::regex Whole("[0-9]{1,12}");
    static const std::regex Decimal("[0-9]{1,12}([.][0-9]{1,9})?");
    // The whole text must match: "1.5" passes only with Fraction, while ".5", "1." and "+1" fail
    // either way. At most twelve digits before the point keep stod within range, and a whole
    // number of that length is still exact in a double.
    if (!std::regex_match(Text, Fraction ? Decimal : Whole))
        return std::nullopt;
    return std::stod(Text);
}

// One command's arguments, walked in order: each option's value, and no
// option given twice unless it may repeat.
class TArgWalk {
public:
    // Keeps a reference, so the list must outlive the walk.
    explicit TArgWalk(const std::vector<std::string>& Args) : FArgs(Args) {}
    // On to the next argument; false when none is left.
    bool Next() { return ++FAt < FArgs.size(); }
    // Valid only after Next has returned true. The reference is to the caller's string, not to the
    // position, so a reader's A still names the option after Value has moved on to its text.
    [[nodiscard]] const std::string& Arg() const { return FArgs[FAt]; }
    // The value after the option (none where an option stands there).
    std::string Value(bool Repeats = false)
    {
        const std::string& A = Arg();
        // "--port --force" is refused here, and so is "--port --help", which shows no help. A
        // single dash is no option: in "--rate -5" the "-5" is taken as the value and the number
        // check turns it down.
        if (FAt + 1 >= FArgs.size() || IsOption(FArgs[FAt + 1]))
            Refuse(A + " needs a value");
        // Must come before the step below: Once records Arg(), which after the step would be the
        // value and not the option.
        if (!Repeats)
            Once();
        return FArgs[++FAt];
    }
    // An option without a value.
    void Flag() { Once(); }
    // Knows the options read through Flag or a plain Value. One read with Repeats is not recorded,
    // so the answer for it is false.
    [[nodiscard]] bool Given(const std::string& Option) const { return FGiven.count(Option) != 0; }

private:
    // The second of two would silently win.
    void Once()
    {
        // insert reports false in second when the set already held the option.
        if (!FGiven.insert(Arg()).second)
            Refuse(Arg() + " is given twice");
    }

    const std::vector<std::string>& FArgs;
    // The largest size_t, so the first Next wraps to 0, as unsigned arithmetic allows. With an
    // empty list that Next compares 0 with 0 and ends the walk at once.
    std::size_t FAt = static_cast<std::size_t>(-1);
    std::set<std::string> FGiven;
};

std::uint32_t SeedOf(const std::string& V)
{
    // The order matters: stoull runs only on one to ten digits, so it can neither throw nor accept
    // a sign, and 9999999999 still fits its 64 bits. The last test then cuts at 32 bits:
    // 4294967295 passes, 4294967296 is refused.
    if (V.empty() || V.size() > 10 || V.find_first_not_of("0123456789") != std::string::npos
        || std::stoull(V) > 0xFFFFFFFFULL)
        Refuse("--seed takes a whole number from 0 to 4294967295, not '" + V + "'");
    return static_cast<std::uint32_t>(std::stoull(V));
}

serial::TLineSettings LineOf(const std::string& V)
{
    const auto Line = serial::ParseLineFormat(V);
    if (!Line)
        Refuse(std::string("--line takes ") + serial::LineFormatForms + ", not '" + V + "'");
    return *Line;
}

double DurationOf(const std::string& V)
{
    // Fractions pass, so 1.5 is a duration. The upper bound gives 2,000,000,000 ms, just under the
    // 2,147,483,647 an int can hold.
    const auto N = Number(V, true);
    // At least one probe's cycle (a reply's wait), or the run would judge
    // nothing; the timer counts milliseconds in an int: up to 24 days.
    if (!N || *N < 1 || *N > 2'000'000)
        Refuse("--duration takes seconds, from 1 (one probe's cycle) to 2000000, not '" + V + "'");
    return *N;
}

double ReconnectOf(const std::string& V)
{
    // "0" matches the number pattern, so the range test has to turn it away; 0.5 is accepted, and
    // the top is one day.
    const auto N = Number(V, true);
    if (!N || *N <= 0 || *N > 86400)
        Refuse("--reconnect takes the seconds to wait for a port that went away, up to 86400, not '" + V
               + "'");
    return *N;
}

// Two report names for one file are refused.
void DistinctReports(const std::vector<std::pair<const char*, const std::string*>>& Reports)
{
    // Compares each pair once, so four reports make six comparisons. An empty name is a report not
    // asked for and matches nothing. The pointers lead into the caller's options, which must stay
    // in place during the call.
    for (std::size_t I = 0; I < Reports.size(); ++I)
        for (std::size_t J = I + 1; J < Reports.size(); ++J)
            if (!Reports[I].second->empty() && !Reports[J].second->empty()
                && SameFile(*Reports[I].second, *Reports[J].second))
                Refuse(std::string(Reports[I].first) + " and " + Reports[J].first + " name one file, '"
                       + *Reports[J].second + "': each report needs its own");
}

// A report's file name: not empty, not standard output.
std::string ReportName(const std::string& Option, const std::string& File)
{
    // Value lets an empty argument and a lone "-" through, so both are caught here. A returned
    // name is therefore never empty, which lets DistinctReports read an empty one as not given.
    if (File.empty())
        Refuse(Option + " needs a file name");
    if (File == "-")
        Refuse(Option + " takes a file name, not '-': standard output carries the log");
    return File;
}

// --line over raw TCP would name a line nothing sets: the server holds its own.
void LineNotOverRawTcp(const std::optional<serial::TLineSettings>& Line,
                       const std::vector<std::string>& Ports)
{
    if (!Line)
        return;
    for (const std::string& Port : Ports) {
        // A COM number counts by where it leads; a text that is no port is refused later, as ever.
        std::string Path = Port;
        // Path starts as the typed text and keeps it when PortChoiceOf throws, so the raw TCP test
        // below has something to look at either way.
        try {
            Path = portnames::PortChoiceOf(Port).Path;
        } catch (const base::EError&) {
        }
        if (netport::IsRawTcp(Path))
            Refuse("--line cannot set the line of " + Port
                   + ": raw TCP carries the bytes alone, and the line is the server's (rfc2217:// sets it)");
    }
}

} // namespace

// Plugs enter Wires as they are read, while cables wait in Outs and Ins until the walk is over.
// Wires thus lists the plugs first, then the cables, whatever order they were typed in.
std::optional<TLoopOptions> LoopArguments(const std::vector<std::string>& Args)
{
    TLoopOptions O;
    std::vector<std::string> Outs;
    std::vector<std::string> Ins;
    for (TArgWalk W(Args); W.Next();) {
        const std::string& A = W.Arg();
        // Help ends the reading where it stands: "--help --bytes 0" returns none, but "--bytes 0
        // --help" is refused before the help is seen.
        if (IsHelp(A)) {
            return std::nullopt;
        } else if (A == "--port") {
            // A plug sends a port's bytes back to itself, so the same text stands at both ends and
            // Plug is true.
            const std::string V = W.Value(true);
            O.Wires.push_back({V, V, true});
        } else if (A == "--out") {
            Outs.push_back(W.Value(true));
        } else if (A == "--in") {
            Ins.push_back(W.Value(true));
        } else if (A == "--bytes") {
            const std::string V = W.Value();
            const auto N = Number(V, false);
            // The bounds are compared as doubles, and a whole number up to 1e11 is exact in one,
            // so the cast below loses nothing.
            if (!N || *N < 1 || *N > 1e11)
                Refuse("--bytes takes a whole number from 1 to 100000000000, not '" + V + "'");
            O.Bytes = static_cast<std::uint64_t>(*N);
        } else if (A == "--duration") {
            O.Duration = DurationOf(W.Value());
        } else if (A == "--rate") {
            const std::string V = W.Value();
            const auto N = Number(V, true);
            if (!N || *N < 1 || *N > 1e8)
                Refuse("--rate takes bytes a second, from 1 to 100000000, not '" + V + "'");
            O.Rate = *N;
        } else if (A == "--pause") {
            const std::string V = W.Value();
            const auto N = Number(V, true);
            if (!N || *N < 0.1 || *N > 3600)
                Refuse("--pause takes the seconds the reader pauses mid-stream, from 0.1 to 3600, not '" + V
                       + "'");
            O.Pause = *N;
        } else if (A == "--seed") {
            O.Seed = SeedOf(W.Value());
        } else if (A == "--line") {
            O.Line = LineOf(W.Value());
        } else if (A == "--exclusive") {
            W.Flag();
            O.Exclusive = true;
        } else if (A == "--force") {
            W.Flag();
            O.Force = true;
        } else if (A == "--chip-loopback") {
            W.Flag();
            O.ChipLoopback = true;
        } else if (A == "--reconnect") {
            O.Reconnect = ReconnectOf(W.Value());
        } else if (A == "--junit" || A == "--summary-json" || A == "--html") {
            (A == "--junit" ? O.JUnit : A == "--html" ? O.Html : O.SummaryJson) = ReportName(A, W.Value());
        } else {
            Refuse("unknown argument '" + A + "' for loop");
        }
    }
    // Pairs are made by position, not by neighbourhood: "--out A --out B --in C --in D" gives A to
    // C and B to D. Equal sizes are what lets the loop below index Ins with an index of Outs.
    if (Outs.size() != Ins.size())
        Refuse("loop takes --out and --in in pairs, one --in for each --out");
    for (std::size_t W = 0; W < Outs.size(); ++W)
        O.Wires.push_back({Outs[W], Ins[W], false});
    if (O.Wires.empty())
        Refuse("loop needs a wire: --port N for a loopback plug, or --out N --in M for a cable");
    // A chip's own loopback joins a port's sender to its own receiver, so nothing would travel
    // along a cable between two ports.
    if (O.ChipLoopback && !Outs.empty())
        Refuse("--chip-loopback loops each port to itself: give the ports with --port");
    // Both options accept nothing below 1, so a value above zero is taken as the sign that the
    // option was given.
    if (O.Bytes > 0 && O.Duration > 0)
        Refuse("loop takes --bytes or --duration, not both");
    for (const TWirePorts& Wire : O.Wires)
        LineNotOverRawTcp(O.Line, {Wire.Out, Wire.In});
    DistinctReports({{"--junit", &O.JUnit}, {"--summary-json", &O.SummaryJson}, {"--html", &O.Html}});
    return O;
}

// Reads exactly one wire, so --port, --out and --in may not repeat here, unlike in loop. The three
// texts are kept apart until the end, when it is clear which kind of wire they make.
std::optional<TLinesOptions> LinesArguments(const std::vector<std::string>& Args)
{
    TLinesOptions O;
    std::string Port, Out, In;
    for (TArgWalk W(Args); W.Next();) {
        const std::string& A = W.Arg();
        if (IsHelp(A)) {
            return std::nullopt;
        } else if (A == "--port") {
            Port = W.Value();
        } else if (A == "--out") {
            Out = W.Value();
        } else if (A == "--in") {
            In = W.Value();
        } else if (A == "--expect") {
            // The text is stored as typed before it is parsed, so the refusal can quote it and the
            // options carry both forms.
            O.ExpectText = W.Value();
            O.Expect = cable::ParseExpectation(O.ExpectText);
            if (!O.Expect)
                Refuse(std::string("--expect takes ") + cable::ExpectationForms + ", not '" + O.ExpectText
                       + "'");
        } else if (A == "--break") {
            W.Flag();
            O.Break = true;
        } else if (A == "--chip-loopback") {
            W.Flag();
            O.ChipLoopback = true;
        } else if (A == "--exclusive") {
            W.Flag();
            O.Exclusive = true;
        } else if (A == "--force") {
            W.Flag();
            O.Force = true;
        } else {
            Refuse("unknown argument '" + A + "' for lines");
        }
    }
    // The equality refuses a plug together with a whole cable, and neither of the two. It misses a
    // plug with half a cable: for --port and --out alone it compares false with true, so the
    // second part catches that.
    if (Port.empty() == (Out.empty() || In.empty()) || (!Port.empty() && (!Out.empty() || !In.empty())))
        Refuse("lines takes one wire: --port N for a loopback plug, or --out N --in M for a cable");
    if (O.ChipLoopback && Port.empty())
        Refuse("--chip-loopback loops a port to itself: give it with --port");
    O.Wire = Port.empty() ? TWirePorts{Out, In, false} : TWirePorts{Port, Port, true};
    return O;
}

// Serves two tests with one chain: "echo" selects Echo, any other command Pairs. Options that
// belong to one test carry that test in their condition, so under the other they fall through to
// the "unknown argument" refusal.
std::optional<TRunOptions> RunArguments(const std::string& Command, const std::vector<std::string>& Args)
{
    TRunOptions O;
    O.Test = Command == "echo" ? TTest::Echo : TTest::Pairs;
    // Declared outside the loop, since Given is asked after the walk.
    TArgWalk W(Args);
    while (W.Next()) {
        const std::string& A = W.Arg();
        if (IsHelp(A)) {
            return std::nullopt;
        } else if (A == "--out") {
            O.Out = W.Value();
        } else if (A == "--in" && O.Test == TTest::Echo) {
            O.In = W.Value();
        } else if (A == "--pair" && O.Test == TTest::Echo) {
            const std::string V = W.Value(true);
            // May repeat, and each use adds one pair in the order typed.
            auto Pair = netport::PortPairOf(V);
            if (!Pair)
                Refuse("--pair takes OUT:IN, two ports, not '" + V + "'");
            O.Pairs.push_back(std::move(*Pair));
        } else if (A == "--count") {
            const std::string V = W.Value();
            const auto N = Number(V, false);
            if (!N || *N < 1 || *N > 1e7)
                Refuse("--count takes a whole number from 1 to 10000000, not '" + V + "'");
            O.Count = static_cast<std::size_t>(*N);
        } else if (A == "--duration") {
            O.Duration = DurationOf(W.Value());
        } else if (A == "--reconnect") {
            O.Reconnect = ReconnectOf(W.Value());
        } else if (A == "--seed" && O.Test == TTest::Echo) {
            O.Seed = SeedOf(W.Value());
        } else if (A == "--line") {
            O.Line = LineOf(W.Value());
        } else if (A == "--timeout" && O.Test == TTest::Echo) {
            const std::string V = W.Value();
            const auto N = Number(V, false);
            // Whole milliseconds only, and at most ten minutes, which fits the int it is cast to.
            if (!N || *N < 10 || *N > 600000)
                Refuse("--timeout takes milliseconds, a whole number from 10 to 600000, not '" + V + "'");
            O.ReplyWait = static_cast<int>(*N);
        } else if (A == "--eol" && O.Test == TTest::Echo) {
            const std::string V = W.Value();
            // Each entry holds the word to type, the bytes to send and the name to show. The match
            // is exact, so "CRLF" in capitals is refused.
            const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> Ends{
                {"cr", {"\r", "CR"}}, {"crlf", {"\r\n", "CR LF"}}, {"lf", {"\n", "LF"}}};
            const auto E
                = std::find_if(Ends.begin(), Ends.end(), [&V](const auto& X) { return X.first == V; });
            if (E == Ends.end())
                Refuse("--eol takes cr, crlf or lf, not '" + V + "'");
            O.LineEnd = E->second.first;
            O.LineEndName = E->second.second;
        } else if (A == "--now" && O.Test == TTest::Pairs) {
            W.Flag();
            O.Now = true;
        } else if (A == "--exclusive") {
            W.Flag();
            O.Exclusive = true;
        } else if (A == "--force") {
            W.Flag();
            O.Force = true;
        } else if (A == "--junit" || A == "--summary-json" || A == "--html"
                   || (A == "--timings" && O.Test == TTest::Echo)) {
            // The outer condition has already narrowed A to these four, so the last branch can
            // only be --summary-json. --timings gets here for Echo alone.
            std::string& File = A == "--junit"   ? O.JUnit
                              : A == "--timings" ? O.Timings
                              : A == "--html"    ? O.Html
                                                 : O.SummaryJson;
            File = ReportName(A, W.Value());
        } else {
            Refuse("unknown argument '" + A + "' for " + Command);
        }
    }
    // Asks what was typed, not what O.Out holds, so an --out with an empty text counts as well.
    // Tested after the walk, it catches either order.
    if (!O.Pairs.empty() && (W.Given("--out") || W.Given("--in")))
        Refuse("--pair gives the ports: not with --out or --in");
    // Checks the single ports and then every pair, since --line applies to whichever of them the
    // run uses.
    LineNotOverRawTcp(O.Line, {O.Out, O.In});
    for (const auto& [Out, In] : O.Pairs)
        LineNotOverRawTcp(O.Line, {Out, In});
    // A single --pair may still write timings; from two pairs on they are refused.
    if (O.Pairs.size() > 1 && !O.Timings.empty())
        Refuse("--timings is for one pair of ports, not " + std::to_string(O.Pairs.size()));
    DistinctReports({{"--junit", &O.JUnit},
                     {"--timings", &O.Timings},
                     {"--summary-json", &O.SummaryJson},
                     {"--html", &O.Html}});
    // The port texts go on as typed: RunHeadless parses them, as the window's Connect does.
    return O;
}
