/*
 * Turns lines of text on standard input into checked commands. TCommandInput::Read takes one
 * chunk, joins it to what was left of the last, cuts out the whole lines and passes each through
 * ParseCommand to the caller's function, which gets either a command or the reason for its
 * refusal. FloodBytes makes the junk that a flood command asks for by count.
 */
#include "Control.h"

#include <unistd.h>

#include <sstream>
#include <vector>

std::variant<TCommand, std::string> ParseCommand(const std::string& Line)
{
    // Splitting on whitespace also drops a carriage return at the line's end, and a blank line
    // leaves Words empty.
    std::istringstream In(Line);
    std::vector<std::string> Words;
    for (std::string W; In >> W;)
        Words.push_back(W);
    if (Words.empty())
        return std::string("an empty command");
    TCommand C;
    const std::string& Verb = Words[0];
    const auto Plain = [&](TCommand::TKind Kind) -> std::variant<TCommand, std::string> {
        if (Words.size() != 1)
            return Verb + " takes nothing more";
        C.Kind = Kind;
        return C;
    };
    if (Verb == "mode") {
        if (Words.size() != 2 || (C.Mode = FindMode(Words[1])) == nullptr)
            return std::string("mode takes one of the device's modes");
        C.Kind = TCommand::TKind::Mode;
        return C;
    }
    if (Verb == "stall")
        return Plain(TCommand::TKind::Stall);
    if (Verb == "resume")
        return Plain(TCommand::TKind::Resume);
    if (Verb == "vanish")
        return Plain(TCommand::TKind::Vanish);
    if (Verb == "return")
        return Plain(TCommand::TKind::Return);
    if (Verb == "counts")
        return Plain(TCommand::TKind::Counts);
    if (Verb == "flood") {
        const bool Shape = Words.size() == 4 && (Words[2] == "cr" || Words[2] == "nocr")
                        && (Words[3] == "paced" || Words[3] == "fast");
        // Shape is tested first because Words[1] is sure to exist only when it holds. With at most
        // eight digits the largest count is 99999999, so std::stoul below cannot overflow and
        // throw.
        if (!Shape || Words[1].empty() || Words[1].size() > 8
            || Words[1].find_first_not_of("0123456789") != std::string::npos)
            return std::string("flood takes COUNT cr|nocr paced|fast");
        C.Kind = TCommand::TKind::Flood;
        C.Count = std::stoul(Words[1]);
        C.Returns = Words[2] == "cr";
        C.Paced = Words[3] == "paced";
        return C;
    }
    if (Verb == "drop" || Verb == "change" || Verb == "add") {
        // Fifteen digits stay within unsigned long long, so std::stoull below cannot throw.
        const bool Shape
            = (Words.size() == 2 || (Words.size() == 3 && (Words[2] == "out" || Words[2] == "in")))
           && !Words[1].empty() && Words[1].size() <= 15
           && Words[1].find_first_not_of("0123456789") == std::string::npos;
        if (!Shape)
            return Verb + " takes OFFSET [out|in]";
        C.Kind = Verb == "drop"   ? TCommand::TKind::Drop
               : Verb == "change" ? TCommand::TKind::Change
                                  : TCommand::TKind::Add;
        C.Offset = std::stoull(Words[1]);
        C.FromIn = Words.size() == 3 && Words[2] == "in";
        return C;
    }
    return "unknown command '" + Verb + "'";
}

std::string FloodBytes(std::size_t Count, bool Returns)
{
    std::string Bytes(Count, ' ');
    // The letter follows the index, so with Returns index 39 is 'N', 40 the carriage return and 41
    // 'P'. Count includes the returns.
    for (std::size_t I = 0; I < Count; ++I)
        Bytes[I] = Returns && I % 41 == 40 ? '\r' : static_cast<char>('A' + I % 26);
    return Bytes;
}

bool TCommandInput::Read(const std::function<void(const std::variant<TCommand, std::string>&)>& Take)
{
    char Buffer[1024];
    // One read a call; on a blocking input it waits when nothing is there, so poll comes first.
    const ssize_t N = ::read(0, Buffer, sizeof Buffer);
    if (N <= 0)
        return false;
    FPending.append(Buffer, static_cast<std::size_t>(N));
    std::string::size_type End = 0;
    while ((End = FPending.find('\n')) != std::string::npos) {
        const std::string Line = FPending.substr(0, End);
        // Removed before Take runs, so that a Take that throws does not leave the line to be
        // handed over again.
        FPending.erase(0, End + 1);
        Take(ParseCommand(Line));
    }
    return true;
}
