/*
 * Splits a sentence's body at the commas, overwrites the time and date fields by position, and
 * joins it again under a new checksum. A sentence that fails a test of form, kind or field count
 * is returned before anything is changed. Empty fields survive the split, so the positions hold.
 */
#include "NmeaClock.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

std::vector<std::string> Fields(const std::string& Body)
{
    // Starting with one empty field, "A,,B" gives three fields and an empty body gives one.
    std::vector<std::string> Out(1);
    for (const char C : Body) {
        if (C == ',')
            Out.emplace_back();
        else
            Out.back() += C;
    }
    return Out;
}

} // namespace

std::string StampedAt(const std::string& Sentence, std::chrono::system_clock::time_point At)
{
    const auto Star = Sentence.rfind('*');
    if (Sentence.size() < 7 || Sentence[0] != '$' || Star == std::string::npos)
        return Sentence;
    // Skips '$' and two characters: "$GPGGA" gives "GGA".
    const std::string Kind = Sentence.substr(3, 3);
    const bool Rmc = Kind == "RMC";
    if (Kind != "GGA" && !Rmc)
        return Sentence;
    std::vector<std::string> F = Fields(Sentence.substr(1, Star - 1));
    // An RMC is written at index 9 as well, a GGA at index 1 only.
    if (F.size() < (Rmc ? 10U : 2U))
        return Sentence;

    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(At.time_since_epoch()).count();
    const std::time_t Seconds = static_cast<std::time_t>(Ms / 1000);
    std::tm Utc{};
    ::gmtime_r(&Seconds, &Utc);
    char Time[48];
    std::snprintf(Time, sizeof Time, "%02d%02d%02d.%03d", Utc.tm_hour, Utc.tm_min, Utc.tm_sec,
                  static_cast<int>(Ms % 1000));
    F[1] = Time;
    if (Rmc) {
        char Date[40];
        // tm_mon counts from 0 and tm_year from 1900, so 2025 is held as 125 and printed as "25".
        std::snprintf(Date, sizeof Date, "%02d%02d%02d", Utc.tm_mday, Utc.tm_mon + 1, Utc.tm_year % 100);
        F[9] = Date;
    }
    std::string Body;
    for (std::size_t I = 0; I < F.size(); ++I)
        Body += (I == 0 ? "" : ",") + F[I];
    // The sum covers what lies between '$' and '*', neither included.
    unsigned char Sum = 0;
    for (const char C : Body)
        Sum ^= static_cast<unsigned char>(C);
    char Check[4];
    std::snprintf(Check, sizeof Check, "%02X", Sum);
    // The checksum's two digits replaced; whatever ended the sentence (CR LF) stays.
    const std::string Tail = Star + 3 <= Sentence.size() ? Sentence.substr(Star + 3) : std::string();
    return "$" + Body + "*" + Check + Tail;
}
