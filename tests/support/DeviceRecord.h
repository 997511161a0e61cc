#pragma once
// What the virtual device's record (--record) shows it did wrong itself, on a
// machine too busy for it: probes it read as one (a gap it did not see
// between two of them, or one it saw inside a probe) and replies it wrote late. A verdict of the program's
// that these explain is the device's; any other fails the test.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace testsupport {

struct TDeviceFaults {
    std::size_t Miscut = 0;           // probes read as one from two or more, or cut in two
    std::size_t Late = 0;             // replies written 900 ms or more after their probe
    std::vector<std::string> Written; // every line written to the in port, its CR dropped
};

inline std::string FromHex(const std::string& Hex)
{
    std::string Bytes;
    for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
        Bytes += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
    return Bytes;
}

inline TDeviceFaults DeviceFaults(const std::string& Record)
{
    static const std::regex Event(R"re(\{"event": "(probe|in)", "ns": (\d+), "hex": "([0-9A-F]*)")re");
    TDeviceFaults Faults;
    std::vector<long long> Probes; // when each probe began, in order
    std::size_t Replies = 0;
    for (auto It = std::sregex_iterator(Record.begin(), Record.end(), Event); It != std::sregex_iterator();
         ++It) {
        const std::string Bytes = FromHex((*It)[3]);
        const long long Ns = std::stoll((*It)[2]);
        if ((*It)[1] == "probe") {
            Probes.push_back(Ns);
            // A probe holds one '=': more is two probes read as one, none the tail of one cut in two.
            if (std::count(Bytes.begin(), Bytes.end(), '=') != 1)
                ++Faults.Miscut;
            continue;
        }
        // Echo mode answers each probe with one write, in order.
        if (Replies < Probes.size() && Ns - Probes[Replies] >= 900'000'000)
            ++Faults.Late;
        ++Replies;
        Faults.Written.push_back(!Bytes.empty() && Bytes.back() == '\r' ? Bytes.substr(0, Bytes.size() - 1)
                                                                        : Bytes);
    }
    return Faults;
}

// Whether the log's verdicts (its "Timeout." and "Data mismatch:" reports)
// are all the device's own, as its record shows; the reason when not.
inline std::string
VerdictsNotTheDevices(const std::vector<std::string>& Log, const TDeviceFaults& Faults,
                      const std::function<bool(const std::string&, const std::string&)>& Stamped)
{
    std::size_t Verdicts = 0;
    for (std::size_t I = 0; I < Log.size(); ++I) {
        if (Stamped(Log[I], "Timeout.")) {
            ++Verdicts;
        } else if (Stamped(Log[I], "Data mismatch:")) {
            ++Verdicts;
            const std::string Received
                = I + 1 < Log.size() ? Log[I + 1].substr(0, Log[I + 1].find(" <> ")) : "";
            if (std::find(Faults.Written.begin(), Faults.Written.end(), Received) == Faults.Written.end())
                return "a mismatch against a line the device never wrote: " + Received;
            I += 3; // the report's two texts and its blank line
        } else if (!Stamped(Log[I], "Connected, testing...") && !Stamped(Log[I], "Disconnected.")) {
            return "an unexpected line: " + Log[I];
        }
    }
    // Each fault of the device's accounts for a timeout and the mismatch after it.
    const std::size_t Explained = 2 * (Faults.Miscut + Faults.Late);
    if (Verdicts > Explained)
        return std::to_string(Verdicts) + " verdicts, of which the device's record explains "
             + std::to_string(Explained);
    return {};
}

} // namespace testsupport
