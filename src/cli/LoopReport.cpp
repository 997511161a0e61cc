/*
 * Turns the result of one wire's loop test into a text report, a short verdict, a JUnit case and a
 * JSON object. LoopFailed decides from the result alone whether the wire failed, and LoopVerdict
 * finds the words for it; the report, the case and the JSON use both, so they agree with each
 * other. NoteWiring must run once all results are in and before any of the others, because the
 * verdict reads the ports it stores in the facts. Nothing is kept between calls.
 */
#include "LoopReport.h"

#include "Numbers.h"
#include "TermText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Nanoseconds in, milliseconds out with three decimals: 1234567 gives "1.235".
std::string Ms(std::int64_t Ns) { return Fixed(static_cast<double>(Ns) / 1e6, 3); }

TJson MsJson(std::int64_t Ns) { return JsonNumber(static_cast<double>(Ns) / 1e6, 3); }

std::string N(std::uint64_t Count) { return std::to_string(Count); }

// The singular is for exactly one, so zero reads "0 bytes".
std::string Bytes(std::uint64_t Count) { return N(Count) + (Count == 1 ? " byte" : " bytes"); }

// Bytes in hex, the one at Mark in brackets.
std::string HexRow(const std::vector<std::uint8_t>& Bytes, std::uint64_t From, std::uint64_t Mark)
{
    // From is the stream offset of the first byte in the row, and Mark is an offset in that same
    // stream, not an index. Bytes 0A 0B 0C with From 100 and Mark 102 give "0A 0B [0C]"; a Mark
    // outside the row leaves it without brackets.
    std::string Text;
    for (std::size_t I = 0; I < Bytes.size(); ++I) {
        char Hex[8];
        const bool Marked = From + I == Mark;
        std::snprintf(Hex, sizeof Hex, Marked ? "[%02X]" : "%02X", Bytes[I]);
        Text += (I == 0 ? "" : " ") + std::string(Hex);
    }
    return Text;
}

// Names only the counts above zero, as in "3 lost, 1 changed". With none it returns an empty
// string, which LoopVerdict depends on to end up at "clean".
std::string Faults(const cable::TStreamCounts& C)
{
    std::string Text;
    const auto Add = [&Text](std::uint64_t Count, const char* What) {
        if (Count > 0)
            Text += (Text.empty() ? "" : ", ") + N(Count) + " " + What;
    };
    Add(C.Lost, "lost");
    Add(C.Changed, "changed");
    Add(C.Extra, "extra");
    return Text;
}

// No counters at all is told apart from counters that stayed at zero, since only the second says
// anything about the line.
std::string CountersText(const std::optional<serial::TLineCounters>& C)
{
    if (!C)
        return "not kept by this driver";
    return "frame " + N(C->Frame) + ", parity " + N(C->Parity) + ", overrun " + N(C->Overrun) + ", break "
         + N(C->Break) + ", buffer overrun " + N(C->BufferOverrun);
}

// Counters the driver does not keep never count as moved, so their absence alone cannot fail a
// wire.
bool CountersMoved(const std::optional<serial::TLineCounters>& C)
{
    return C && *C != serial::TLineCounters{};
}

using TRate = cable::TRateReading::TKind;

// Shared by RateText and LoopVerdict so that both say the same; each puts its own punctuation in
// front.
std::string OtherRateText(const TLoopFacts& F, const cable::TRateReading& R)
{
    return "runs at about " + N(static_cast<std::uint64_t>(R.RunsAt)) + " baud, not "
         + N(static_cast<std::uint64_t>(F.BaudRate)) + ": the driver or the adapter did not take the rate";
}

// What the stream showed of the line's rate, after "carried N characters/s".
std::string RateText(const TLoopFacts& F, const cable::TRateReading& R)
{
    // Carried alone leaves the switch, for the share of the line worked out below.
    switch (R.Kind) {
    case TRate::NotMeasured: return {};
    case TRate::Faster:
        return ", faster than " + N(static_cast<std::uint64_t>(F.BaudRate))
             + " baud can carry: not paced by a wire (a pseudo-terminal, an emulator, a network port), its "
               "rate not proven";
    case TRate::OtherRate: return ": " + OtherRateText(F, R);
    case TRate::Carried: break;
    }
    // With no share above zero there is nothing to take a percentage of, so the text says why
    // instead.
    if (R.Share <= 0)
        return " (raw TCP: the line is the server's, its rate not known here)";
    // Over the line by less than a read's burst: all it carries, said as no share over 100%.
    if (R.Share >= 1.0005)
        return ", all that " + F.Line + " carries";
    // A share of 0.987 prints as 98.7%. Just under the limit above, 1.0004 still rounds to 100.0%,
    // so the figure does not show more than the line can carry.
    return ", " + Fixed(100 * R.Share, 1) + "% of " + F.Line;
}

using cable::TFlowVerdict;

std::string Paused(const cable::TPauseResult& P) { return "the reader paused " + Fixed(P.Seconds, 1) + " s"; }

// What the pause showed, and of flow control where it was set.
std::string PauseText(const TLoopFacts& F, const cable::TLoopResult& R)
{
    // R.Pause is dereferenced unchecked: a caller must have seen that it is set, as LoopVerdict,
    // LoopReportText and LoopJson do.
    const cable::TPauseResult& P = *R.Pause;
    // Read from the line's text, and used only to choose which question ends the message when flow
    // control did not hold.
    const bool RtsCts = F.Line.find(",rtscts") != std::string::npos;
    switch (R.Flow) {
    case TFlowVerdict::Held: {
        // The first sign found is the only one told: counted CTS changes, then CTS seen low, then
        // counted XON/XOFF, then XOFF seen. A counter the driver lacks is taken as zero, so the
        // search goes on to what was seen. With no sign the string stays empty and the sentence
        // still reads.
        std::string Signs;
        if (P.CtsChanges.value_or(0) > 0)
            Signs = ", " + N(*P.CtsChanges) + " CTS changes counted";
        else if (P.CtsHoldSeen)
            Signs = ", CTS seen low";
        else if (P.FlowCharactersSent.value_or(0) > 0)
            Signs = ", " + N(*P.FlowCharactersSent) + " XON/XOFF sent";
        else if (P.XoffSentSeen || P.XoffHoldSeen)
            Signs = ", XOFF seen";
        return "flow control held: " + Paused(P) + ", the sender held back after " + Bytes(P.HeldAfter)
             + Signs + ", nothing lost";
    }
    case TFlowVerdict::DidNotHold:
        return "flow control did not hold: " + Bytes(P.LostSince) + " lost from when the reader paused ("
             + Fixed(P.Seconds, 1) + " s)"
             + (RtsCts ? "; is RTS/CTS wired?" : "; does the far end obey XON/XOFF?");
    case TFlowVerdict::NotExercised:
        return "flow control not exercised: " + Paused(P) + " and the driver and the device held all "
             + Bytes(P.SentDuring) + " sent meanwhile; pause longer, or send for longer";
    // The sender did stop, but that alone is no proof, since some ports block a writer without any
    // flow control; hence the wording names what was not seen.
    case TFlowVerdict::NotProven:
        return "flow control not proven: the sender was held back after " + Bytes(P.HeldAfter) + " while "
             + Paused(P)
             + ", but nothing shows flow control did it (no CTS drop, no XOFF seen): a "
               "pseudo-terminal or a network port holds the sender back by itself";
    // With no flow control set there is no verdict to give, so the code below tells what the pause
    // itself did.
    case TFlowVerdict::Unset: break;
    }
    // Loss is tested before holding back, so a pause that shows both is reported by the bytes it
    // lost.
    if (P.LostSince > 0)
        return "without flow control: " + Bytes(P.LostSince) + " lost from when the reader paused ("
             + Fixed(P.Seconds, 1) + " s)";
    if (P.HeldBack)
        return Paused(P) + ": the sender was held back after " + Bytes(P.HeldAfter)
             + " with no flow control set: the port holds it back by itself (a pseudo-terminal, a network "
               "port)";
    return Paused(P) + ": the driver and the device held all " + Bytes(P.SentDuring)
         + " sent meanwhile, nothing lost";
}

// Fixed words for the JSON, which scripts may compare, so changing one breaks them. The switch has
// no default, which lets compilers warn when a new enumerator is not handled; the "?" serves a
// value outside the enum.
const char* FlowWord(TFlowVerdict V)
{
    switch (V) {
    case TFlowVerdict::Held: return "held";
    case TFlowVerdict::DidNotHold: return "did-not-hold";
    case TFlowVerdict::NotExercised: return "not-exercised";
    case TFlowVerdict::NotProven: return "not-proven";
    case TFlowVerdict::Unset: return "no-flow-control";
    }
    return "?";
}

// Built like FlowWord: stable words for the JSON's rate verdict.
const char* RateWord(TRate Kind)
{
    switch (Kind) {
    case TRate::NotMeasured: return "not-measured";
    case TRate::Carried: return "carried";
    case TRate::Faster: return "faster-than-the-line";
    case TRate::OtherRate: return "other-rate";
    }
    return "?";
}

} // namespace

// With a plug, only the out port is named.
std::string WireName(const TLoopFacts& F)
{
    return F.Plug ? portnames::OpenedName(F.Out) + " to itself"
                  : portnames::OpenedName(F.Out) + " to " + portnames::OpenedName(F.In);
}

void NoteWiring(std::vector<TLoopFacts>& Facts, const std::vector<cable::TLoopResult>& Results)
{
    // Facts and results are matched by index, so both must list the wires in the same order; the
    // loop ends with the shorter of the two.
    for (std::size_t W = 0; W < Results.size() && W < Facts.size(); ++W) {
        const cable::TLoopResult& R = Results[W];
        // Bytes that came back on the out port itself take precedence over an arrival at another
        // wire. Otherwise ArrivedOn is the index of the wire whose in port got them: 1 in the
        // first result stores the second wire's In as the first wire's ArrivedAt.
        if (R.BackOnOwnOut)
            Facts[W].ArrivedAt = Facts[W].Out;
        else if (R.ArrivedOn && *R.ArrivedOn < Facts.size())
            Facts[W].ArrivedAt = Facts[*R.ArrivedOn].In;
        // Tested apart from the arrival, not as an else, because one wire can both send its bytes
        // elsewhere and receive another's.
        if (R.Carried && *R.Carried < Facts.size())
            Facts[W].CarriedFrom = Facts[*R.Carried].Out;
    }
}

// For the two indexes it is their presence that counts, not their value, so wire 0 counts too. It
// reads the result only and gives the same answer before and after NoteWiring.
bool Miswired(const cable::TLoopResult& R) { return R.ArrivedOn || R.BackOnOwnOut || R.Carried; }

namespace {

// Where the wire's bytes went instead, or whose came to it: the one thing to mend first.
std::string WiringText(const TLoopFacts& F, const cable::TLoopResult& R)
{
    const std::string Out = portnames::OpenedName(F.Out);
    const std::string In = portnames::OpenedName(F.In);
    // On crossed cables both ports can be noted; where the bytes went is told first and whose came
    // in is then left out, to keep the verdict to one thing.
    if (F.ArrivedAt) {
        const std::string At = portnames::OpenedName(*F.ArrivedAt);
        // The plug is excluded because its out port is where the bytes belong.
        if (R.BackOnOwnOut && !F.Plug)
            return Out + "'s bytes came back on " + Out + " itself (a loopback plug?), not on " + In;
        if (F.Plug)
            return "the bytes sent on " + Out + " arrive at " + At + ", not back on " + Out
                 + ": a cable, not a loopback plug?";
        return "the bytes sent on " + Out + " arrive at " + At + ", not " + In + ": the cables are crossed";
    }
    if (F.CarriedFrom)
        return "the bytes that came to " + In + " were sent on " + portnames::OpenedName(*F.CarriedFrom)
             + ", not on " + Out;
    // Empty means the ports noted show no wiring trouble, and LoopVerdict goes on to the next
    // cause.
    return {};
}

} // namespace

// One sign is enough. Bytes unjudged, set aside or lost to outages do not count by themselves, nor
// does a rate faster than the line or one not measured. Receiving nothing fails even where no
// fault was counted.
bool LoopFailed(const cable::TLoopResult& R)
{
    return R.Flooded || Miswired(R) || R.Rate.Kind == TRate::OtherRate
        || (R.Pause && cable::FlowFailed(R.Flow)) || !R.Counts.Clean() || R.Counts.Received == 0
        || R.RoundTripsMissing > 0 || R.Stuck || R.Vanished || CountersMoved(R.Counters);
}

std::string LoopVerdict(const TLoopFacts& F, const cable::TLoopResult& R)
{
    // The causes down to "nothing came back" each return at once, since they explain whatever else
    // went wrong; a device that went away comes before all of them.
    if (R.Vanished)
        return "the device went away during the test";
    if (R.Flooded)
        return "the far end flooded: " + N(R.Counts.Extra) + " bytes more came back than the " + N(R.Sent)
             + " sent (a device talking on its own, not a wire)";
    if (const std::string Wiring = WiringText(F, R); !Wiring.empty())
        return Wiring;
    // Flow control that did not hold, or was not shown, is the news: the bytes lost are part of it.
    if (R.Pause && cable::FlowFailed(R.Flow))
        return PauseText(F, R);
    if (R.Counts.Received == 0)
        return "nothing came back on " + portnames::OpenedName(F.In)
             + (F.Plug ? ": no loopback, or a broken wire"
                       : " from " + portnames::OpenedName(F.Out) + ": no cable, or a broken wire");
    // From here on the faults can stand side by side, so they are gathered with "; " between them:
    // 3 bytes lost on a stuck line give "3 lost; the driver took no byte for 5 s" and so on.
    std::string Text = Faults(R.Counts);
    // The std::string around the literal is needed: the separator is a plain character pointer,
    // and two of those cannot be added.
    if (R.Stuck)
        Text += (Text.empty() ? "" : "; ")
              + std::string("the driver took no byte for 5 s (flow control holding the line?)");
    if (R.RoundTripsMissing > 0)
        Text += (Text.empty() ? "" : "; ") + N(static_cast<std::uint64_t>(R.RoundTripsMissing))
              + " timed block(s) never came back whole";
    if (CountersMoved(R.Counters))
        Text += (Text.empty() ? "" : "; ") + std::string("the driver counted line errors: ")
              + CountersText(R.Counters);
    if (R.Rate.Kind == TRate::OtherRate)
        Text += (Text.empty() ? "" : "; ") + OtherRateText(F, R.Rate);
    // No words means "clean". A new condition in LoopFailed therefore needs its own words above,
    // or the report would say "FAILED: clean".
    return Text.empty() ? "clean" : Text;
}

std::string LoopReportText(const TLoopFacts& F, const cable::TLoopResult& R)
{
    std::string Text = "loop " + WireName(F) + (F.ChipLoopback ? " (the UART's own loopback)" : "")
                     + ", line " + F.Line + ", seed " + N(F.Seed) + "\n";
    // Sent counts the stream and the timed blocks together, and is split only when there were such
    // blocks: 1050 sent with 1000 in the stream leaves 50 in the blocks. The comparison also keeps
    // the unsigned subtraction from wrapping.
    Text += "  sent " + N(R.Sent)
          + (R.Sent > R.StreamSent ? " (" + N(R.StreamSent) + " in the stream, " + N(R.Sent - R.StreamSent)
                                         + " in the timed blocks)"
                                   : "")
          + ", received " + N(R.Counts.Received) + ": lost " + N(R.Counts.Lost) + ", changed "
          + N(R.Counts.Changed) + ", extra " + N(R.Counts.Extra)
          + (R.Unjudged > 0 ? "; " + Bytes(R.Unjudged) + " still on the way when stopped, not judged" : "")
          + "\n";
    // Outages are mentioned as a source of bytes set aside only when some bytes were lost to one.
    if (R.SetAside > 0)
        Text += std::string(R.LostToOutages > 0 ? "  set aside before the start and after outages: "
                                                : "  set aside before the start: ")
              + Bytes(R.SetAside) + " still arriving from before\n";
    if (R.LostToOutages > 0)
        Text += "  lost to outages: " + Bytes(R.LostToOutages)
              + " on their way when a port went away, not judged\n";
    if (R.First) {
        const auto& Fault = *R.First;
        Text += "  first fault: " + Bytes(Fault.Count) + " " + cable::FaultKindName(Fault.Kind)
              + " at offset " + N(Fault.Offset) + " (received offset " + N(Fault.ReceivedOffset) + ")\n";
        // Each row has its own start and its own mark, because the sent and received streams are
        // counted separately and a fault can sit at different offsets in them.
        Text += "    sent     from " + N(Fault.SentFrom) + ": "
              + HexRow(Fault.Sent, Fault.SentFrom, Fault.Offset) + "\n";
        Text += "    received from " + N(Fault.ReceivedFrom) + ": "
              + HexRow(Fault.Received, Fault.ReceivedFrom, Fault.ReceivedOffset) + "\n";
    }
    if (R.Rate.Kind != TRate::NotMeasured)
        Text += "  carried " + Fixed(R.Rate.CharactersPerSecond, 0) + " characters/s" + RateText(F, R.Rate)
              + "\n";
    // The last entry is given as the maximum, which relies on the times being sorted in ascending
    // order. The check for empty must stay, as back() on an empty vector is undefined.
    if (!R.RoundTripNs.empty())
        Text += "  round trip of a short block: p50 " + Ms(cable::Percentile(R.RoundTripNs, 0.5))
              + " ms, p99 " + Ms(cable::Percentile(R.RoundTripNs, 0.99)) + " ms, max "
              + Ms(R.RoundTripNs.back()) + " ms (" + N(R.RoundTripNs.size()) + " blocks)\n";
    if (R.Pause)
        Text += "  " + PauseText(F, R) + "\n";
    Text += "  driver's error counts during the test: " + CountersText(R.Counters) + "\n";
    // The last line joins the decision and the words, so it can be read without the figures above
    // it.
    Text += "  " + std::string(LoopFailed(R) ? "FAILED: " : "") + LoopVerdict(F, R) + "\n";
    return Text;
}

TJUnitCase LoopCase(const TLoopFacts& F, const cable::TLoopResult& R)
{
    TJUnitCase C;
    C.Class = "portbench.loop";
    C.Name = WireName(F);
    C.Seconds = R.Seconds;
    // A device that vanished is an error rather than a failure: the test could not be finished,
    // which says less about the wire.
    if (R.Vanished) {
        C.Outcome = TJUnitCase::TOutcome::Error;
        C.Type = "vanished";
    } else if (LoopFailed(R)) {
        C.Outcome = TJUnitCase::TOutcome::Failure;
        // A case holds one type, so the first match wins: counts that are not clean on a stuck
        // line give "bytes", not "stuck". Moving an entry changes the type reported for wires with
        // several faults.
        C.Type = Miswired(R)                          ? "wiring"
               : R.Counts.Received == 0               ? "nothing-back"
               : R.Pause && cable::FlowFailed(R.Flow) ? "flow-control"
               : !R.Counts.Clean()                    ? "bytes"
               : R.Stuck                              ? "stuck"
               : R.Rate.Kind == TRate::OtherRate      ? "rate"
               : R.RoundTripsMissing > 0              ? "round-trip"
                                                      : "driver-errors";
    }
    // The branches above never set Passed, so this relies on a new case starting out that way. A
    // passed case carries no message or report.
    if (C.Outcome != TJUnitCase::TOutcome::Passed) {
        C.Message = LoopVerdict(F, R);
        C.Text = LoopReportText(F, R);
    }
    return C;
}

TJson LoopJson(const TLoopFacts& F, const cable::TLoopResult& R)
{
    TJson W = {{"name", WireName(F)},
               {"out", F.Out.Label},
               {"in", F.In.Label},
               {"plug", F.Plug},
               {"chip_loopback", F.ChipLoopback},
               {"line", F.Line},
               {"seed", F.Seed},
               {"sent", R.Sent},
               {"stream_sent", R.StreamSent},
               {"received", R.Counts.Received},
               {"good", R.Counts.Good},
               {"lost", R.Counts.Lost},
               {"changed", R.Counts.Changed},
               {"extra", R.Counts.Extra},
               {"unjudged", R.Unjudged},
               {"lost_to_outages", R.LostToOutages},
               {"set_aside", R.SetAside}};
    // Keys at this level are written whatever the result, with null for what does not apply, so a
    // script need not test whether they exist.
    W["first_fault"] = nullptr;
    if (R.First)
        W["first_fault"] = {{"kind", cable::FaultKindName(R.First->Kind)},
                            {"offset", R.First->Offset},
                            {"received_offset", R.First->ReceivedOffset},
                            {"count", R.First->Count}};
    W["seconds"] = JsonNumber(R.Seconds, 3);
    W["bytes_per_second"] = JsonNumber(R.BytesPerSecond, 1);
    // The plain quotient, not capped at 1: 480 bytes/s on a line of 960 characters/s gives 0.5. It
    // is null when no throughput was measured.
    W["line_share"]
        = R.BytesPerSecond > 0 ? JsonNumber(R.BytesPerSecond / F.CharactersPerSecond, 4) : nullptr;
    TJson Rate = {{"verdict", RateWord(R.Rate.Kind)},
                  {"characters_per_second", JsonNumber(R.Rate.CharactersPerSecond, 1)},
                  {"share", nullptr},
                  {"runs_at_baud", nullptr},
                  {"judged", R.Rate.Judged}};
    // Present only for a carried rate with a known share, and capped, so 1.02 from a read's burst
    // is written as 1.
    if (R.Rate.Kind == TRate::Carried && R.Rate.Share > 0)
        Rate["share"] = JsonNumber(std::min(1.0, R.Rate.Share), 4);
    if (R.Rate.Kind == TRate::OtherRate)
        Rate["runs_at_baud"] = R.Rate.RunsAt;
    W["rate"] = Rate;
    W["flow_control"] = nullptr;
    if (R.Pause) {
        const cable::TPauseResult& P = *R.Pause;
        // A count the driver does not keep becomes null, which a script can tell from a count of
        // 0.
        const auto Count
            = [](const std::optional<std::uint64_t>& C) { return C ? TJson(*C) : TJson(nullptr); };
        // Here held_back_after is null unless the sender was held back, so that a 0 cannot be
        // mistaken for an immediate stop.
        W["flow_control"] = {{"verdict", FlowWord(R.Flow)},
                             {"paused_s", JsonNumber(P.Seconds, 3)},
                             {"sent_while_paused", P.SentDuring},
                             {"held_back", P.HeldBack},
                             {"held_back_after", P.HeldBack ? TJson(P.HeldAfter) : TJson(nullptr)},
                             {"cts_low_seen", P.CtsHoldSeen},
                             {"xoff_seen", P.XoffHoldSeen || P.XoffSentSeen},
                             {"lost_since", P.LostSince},
                             {"cts_changes", Count(P.CtsChanges)},
                             {"flow_characters_sent", Count(P.FlowCharactersSent)},
                             {"text", PauseText(F, R)}};
    }
    TJson Trips = {{"count", R.RoundTripNs.size()}};
    // The percentiles are the exception to the null rule: without any timed block their keys are
    // left out, while count and missing are still written.
    if (!R.RoundTripNs.empty()) {
        Trips["p50"] = MsJson(cable::Percentile(R.RoundTripNs, 0.5));
        Trips["p99"] = MsJson(cable::Percentile(R.RoundTripNs, 0.99));
        Trips["max"] = MsJson(R.RoundTripNs.back());
    }
    Trips["missing"] = R.RoundTripsMissing;
    W["round_trip_ms"] = Trips;
    // Null says the driver keeps no counters; zeros say it kept them and saw no errors.
    W["driver_errors"] = nullptr;
    if (R.Counters)
        W["driver_errors"] = {{"frame", R.Counters->Frame},
                              {"parity", R.Counters->Parity},
                              {"overrun", R.Counters->Overrun},
                              {"break", R.Counters->Break},
                              {"buffer_overrun", R.Counters->BufferOverrun}};
    // Both ports stay null on a wire where NoteWiring found nothing to store.
    const auto Label = [](const std::optional<portnames::TPortChoice>& Port) {
        return Port ? TJson(Port->Label) : TJson(nullptr);
    };
    W["arrived_at"] = Label(F.ArrivedAt);
    W["carried_from"] = Label(F.CarriedFrom);
    W["flooded"] = R.Flooded;
    W["stuck"] = R.Stuck;
    W["vanished"] = R.Vanished;
    // The same two functions as in the text report, so a script and a person get the same answer.
    W["failed"] = LoopFailed(R);
    W["verdict"] = LoopVerdict(F, R);
    return W;
}
