/*
 * Writes events as JSON lines to a file, or does nothing when no path was given. Note builds each
 * line in full before writing it, and flushes it.
 */
#include "Record.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

TRecord::TRecord(const std::string& Path) : FPath(Path)
{
    if (Path.empty())
        return;
    // Mode "w" empties a file left by an earlier run.
    FFile.reset(std::fopen(Path.c_str(), "w"));
    if (!FFile)
        throw std::runtime_error("cannot write " + Path);
}

long long TRecord::Ns(std::chrono::steady_clock::time_point At)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(At.time_since_epoch()).count();
}

void TRecord::Note(const char* Event, std::chrono::steady_clock::time_point At,
                   const std::string& Fields) const
{
    if (!FFile || FFailed)
        return;
    // Fields go in as they are, so callers pass free text through Text first.
    const std::string Line = "{\"event\": \"" + std::string(Event) + "\", \"ns\": " + std::to_string(Ns(At))
                           + (Fields.empty() ? "" : ", " + Fields) + "}\n";
    if (std::fwrite(Line.data(), 1, Line.size(), FFile.get()) != Line.size()
        || std::fflush(FFile.get()) != 0) {
        // Set once and never cleared, so later calls return at the top.
        FFailed = true;
        std::fprintf(stderr, "portbench-vdevice: cannot write the record %s: %s\n", FPath.c_str(),
                     std::strerror(errno));
    }
}

std::string TRecord::Text(const std::string& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out = "\"";
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        if (B >= 0x20 && B < 0x7F && B != '"' && B != '\\') {
            Out += C;
        } else {
            Out += "\\u00";
            Out += Digits[B >> 4];
            Out += Digits[B & 15];
        }
    }
    return Out + "\"";
}
