#pragma once
// Reading a log as lines: which open a report ("[date time] " + text).

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace testsupport {

// Text's lines, each ended by a line feed (a last line without one is left out).
inline std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::size_t At = 0;
    for (std::size_t End = 0; (End = Text.find('\n', At)) != std::string::npos; At = End + 1)
        Out.push_back(Text.substr(At, End - At));
    return Out;
}

// A line that opens a report: "[date time] " + Text.
inline bool Stamped(const std::string& Line, const std::string& Text)
{
    static const std::regex Stamp(R"(^\[[^\] ]+ [^\]]+\] )");
    std::smatch M;
    return std::regex_search(Line, M, Stamp) && Line.substr(static_cast<std::size_t>(M.length())) == Text;
}

inline std::size_t CountStamped(const std::vector<std::string>& Lines, const std::string& Text,
                                std::size_t From = 0)
{
    std::size_t N = 0;
    for (std::size_t I = From; I < Lines.size(); ++I)
        N += Stamped(Lines[I], Text) ? 1 : 0;
    return N;
}

} // namespace testsupport
