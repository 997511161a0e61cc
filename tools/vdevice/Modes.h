#pragma once
// The device's modes: how it answers each probe it receives. A new line
// fault is one more row in the table in Modes.cpp.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct TAnswer {
    std::string Bytes;
    std::chrono::milliseconds Delay{0};
    // Said on the device's output when not empty.
    std::string Note;
};

struct TMode {
    const char* Name;
    const char* Help;
    // Every sentence on the out port is NMEA; nothing is a probe.
    bool NmeaOnly;
    // The answer to probe number Number (from 1); none for no answer.
    std::optional<TAnswer> (*Answer)(const std::string& Probe, unsigned long Number);
};

const std::vector<TMode>& Modes();
const TMode* FindMode(const std::string& Name);
