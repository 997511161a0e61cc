/*
 * Finds which modem inputs follow which outputs by stepping RTS and DTR through their four
 * combinations and comparing the input sets read back. Each set is a four-bit mask, so wiring,
 * expectation and differences are all worked out with bit operations. The measured wiring can be
 * put into words, or compared with an expectation parsed from text to list missing and extra
 * wires. The tables of names serve both the parsing and the texts.
 */
#include "ModemWiring.h"

#include <thread>
#include <vector>

namespace cable {
namespace {

constexpr std::array<std::pair<TInput, const char*>, 4> Inputs{
    {{Cts, "CTS"}, {Dsr, "DSR"}, {Dcd, "DCD"}, {Ri, "RI"}}};
// The order matches the indexes of Drives, Required and Allowed: 0 is RTS, 1 is DTR.
constexpr std::array<const char*, 2> Outputs{"RTS", "DTR"};

std::uint8_t InputsOf(const serial::TModemLines& L)
{
    return static_cast<std::uint8_t>((L.Cts ? Cts : 0) | (L.Dsr ? Dsr : 0) | (L.Dcd ? Dcd : 0)
                                     | (L.Ri ? Ri : 0));
}

std::string Names(std::uint8_t Set)
{
    std::string Text;
    for (const auto& [Bit, Name] : Inputs)
        if ((Set & Bit) != 0)
            Text += (Text.empty() ? "" : " ") + std::string(Name);
    return Text;
}

std::optional<std::uint8_t> InputOf(std::string_view Name)
{
    for (const auto& [Bit, N] : Inputs)
        if (Name == N)
            return Bit;
    return std::nullopt;
}

} // namespace

const char* const ExpectationForms
    = "loopback, null-modem, or a table such as RTS=CTS,DTR=DSR+DCD (outputs RTS and DTR; inputs CTS, DSR, "
      "DCD and RI)";

std::optional<TWiring> FindWiring(serial::TSerialDevice& Drive, serial::TSerialDevice& Read,
                                  std::chrono::milliseconds Settle, bool Break)
{
    serial::TModemLines Found;
    serial::TModemLines Probe;
    // Both ports are read before anything is set, so this early return leaves the outputs
    // untouched.
    if (!Drive.GetModemLines(Found) || !Read.GetModemLines(Probe))
        return std::nullopt;
    // Starts from Found so that only RTS and DTR differ between steps. An empty result means a
    // failed call, which differs from 0, no input on.
    const auto With = [&](bool Rts, bool Dtr) -> std::optional<std::uint8_t> {
        serial::TModemLines L = Found;
        L.Rts = Rts;
        L.Dtr = Dtr;
        if (!Drive.SetModemLines(L))
            return std::nullopt;
        std::this_thread::sleep_for(Settle);
        serial::TModemLines Now;
        if (!Read.GetModemLines(Now))
            return std::nullopt;
        return InputsOf(Now);
    };
    const auto None = With(false, false);
    const auto RtsOn = With(true, false);
    const auto DtrOn = With(false, true);
    const auto Both = With(true, true);
    TWiring W;
    if (None && RtsOn && DtrOn && Both) {
        // Only inputs that were off with both outputs off count as driven. With DCD held on, None
        // is 4 and RtsOn 5, so 5 & ~4 leaves 1, CTS.
        W.Drives[0] = static_cast<std::uint8_t>(*RtsOn & ~*None);
        W.Drives[1] = static_cast<std::uint8_t>(*DtrOn & ~*None);
        W.AlwaysOn = static_cast<std::uint8_t>(*None & *RtsOn & *DtrOn & *Both);
        // The complement is taken as an int and sets high bits too; the mask keeps the four
        // inputs. A union of 7 leaves 8, RI.
        W.NeverOn = static_cast<std::uint8_t>(~(*None | *RtsOn | *DtrOn | *Both) & 0x0F);
    }
    if (Break && None) {
        serial::TLineCounters Before;
        serial::TLineCounters After;
        const bool Counted = Read.GetCounters(Before);
        W.BreakSent = Drive.SetBreak(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Drive.SetBreak(false);
        std::this_thread::sleep_for(Settle);
        // Stays empty unless the break was sent and both counter reads worked, so "cannot tell" is
        // kept apart from "did not arrive".
        if (Counted && W.BreakSent && Read.GetCounters(After))
            W.BreakArrived = After.Break > Before.Break;
    }
    // Put back before the results are checked, so a step that failed midway still restores the
    // outputs.
    Drive.SetModemLines(Found);
    if (!None || !RtsOn || !DtrOn || !Both)
        return std::nullopt;
    return W;
}

std::string WiringText(const TWiring& W)
{
    std::string Text;
    std::uint8_t Reached = 0;
    for (std::size_t O = 0; O < Outputs.size(); ++O) {
        Text += (Text.empty() ? "" : ", ") + std::string(Outputs[O]) + " -> "
              + (W.Drives[O] != 0 ? Names(W.Drives[O]) : "nothing");
        Reached |= W.Drives[O];
    }
    for (const auto& [Bit, Name] : Inputs) {
        if ((W.AlwaysOn & Bit) != 0)
            Text += ", " + std::string(Name) + " always on";
        else if ((Reached & Bit) == 0)
            Text += ", " + std::string(Name) + " not connected";
    }
    if (W.BreakSent)
        Text += !W.BreakArrived ? ", a break sent (whether it arrived cannot be told: no error counts there)"
              : *W.BreakArrived ? ", a break arrives"
                                : ", a break does not arrive";
    return Text;
}

std::optional<TExpectation> ParseExpectation(std::string_view Text)
{
    TExpectation E;
    if (Text == "loopback" || Text == "null-modem") {
        // RTS to CTS and DTR to DSR; DCD and RI go with DTR on some plugs and cables, with nothing on others.
        E.Required = {Cts, Dsr};
        E.Allowed = {Cts, static_cast<std::uint8_t>(Dsr | Dcd | Ri)};
        return E;
    }
    bool Any = false;
    // The <= lets a trailing comma produce one more, empty row, which has no '=' and is refused:
    // "RTS=CTS," has size 8 and Start becomes 8. Empty text fails the same way.
    for (std::size_t Start = 0; Start <= Text.size();) {
        const auto Comma = Text.find(',', Start);
        const std::string_view Row
            = Text.substr(Start, Comma == std::string_view::npos ? Text.size() - Start : Comma - Start);
        const auto Equals = Row.find('=');
        if (Equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view Out = Row.substr(0, Equals);
        const std::size_t O = Out == "RTS" ? 0 : Out == "DTR" ? 1 : 2;
        // Index 2 marks an unknown output and is tested first, so it never indexes the array. An
        // accepted row sets at least one bit, so a nonzero entry means the output was named twice.
        if (O == 2 || E.Required[O] != 0)
            return std::nullopt;
        std::string_view Rest = Row.substr(Equals + 1);
        for (std::size_t From = 0; From <= Rest.size();) {
            const auto Plus = Rest.find('+', From);
            const auto Input = InputOf(
                Rest.substr(From, Plus == std::string_view::npos ? Rest.size() - From : Plus - From));
            if (!Input)
                return std::nullopt;
            E.Required[O] |= *Input;
            if (Plus == std::string_view::npos)
                break;
            From = Plus + 1;
        }
        // A table is exact: what is allowed is what is required. An output left out keeps 0 in
        // both, so any input it drives is extra.
        E.Allowed[O] = E.Required[O];
        Any = true;
        if (Comma == std::string_view::npos)
            break;
        Start = Comma + 1;
    }
    if (!Any)
        return std::nullopt;
    return E;
}

std::string WiringProblems(const TWiring& W, const TExpectation& E)
{
    std::vector<std::string> Problems;
    for (std::size_t O = 0; O < Outputs.size(); ++O) {
        // For a loopback, DTR requires 2 and allows 14. If it drives 12 (DCD and RI), DSR is
        // missing and nothing is extra. An input always on is absent from Drives, so it counts as
        // missing where required.
        if (const auto Missing = static_cast<std::uint8_t>(E.Required[O] & ~W.Drives[O]); Missing != 0)
            Problems.push_back("missing " + std::string(Outputs[O]) + " -> " + Names(Missing));
        if (const auto Extra = static_cast<std::uint8_t>(W.Drives[O] & ~E.Allowed[O]); Extra != 0)
            Problems.push_back("extra " + std::string(Outputs[O]) + " -> " + Names(Extra));
    }
    std::string Text;
    for (const std::string& P : Problems)
        Text += (Text.empty() ? "" : "; ") + P;
    return Text;
}

} // namespace cable
