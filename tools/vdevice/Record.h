#pragma once
// The device's record (--record): one JSON object a line, each an event,
// when it happened (ns of the monotonic clock) and its fields, flushed as it
// is written so that a script can read it while the device plays.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

class TRecord {
public:
    // Nowhere when Path is empty; throws when Path cannot be written.
    explicit TRecord(const std::string& Path);

    // Fields: JSON members, "\"a\": 1, \"b\": 2", or empty. A write that
    // fails is said on standard error, once, and the record ends there.
    void Note(const char* Event, std::chrono::steady_clock::time_point At,
              const std::string& Fields = {}) const;

    static long long Ns(std::chrono::steady_clock::time_point At);
    // Text as a JSON string: printable ASCII as itself, every other byte as
    // \u00XX (its Latin-1 code point), so that a record line is always one line.
    static std::string Text(const std::string& Bytes);

private:
    struct TClose {
        void operator()(FILE* F) const { std::fclose(F); }
    };
    std::unique_ptr<FILE, TClose> FFile;
    std::string FPath;
    mutable bool FFailed = false;
};
