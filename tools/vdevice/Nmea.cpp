/*
 * Checks the frame of a sentence and its checksum, not its fields, and returns the first problem
 * found.
 */
#include "Nmea.h"

#include <cstdio>

std::string NmeaProblem(const std::string& Sentence)
{
    if (Sentence.empty() || Sentence.front() != '$')
        return "does not start with $";
    const auto Star = Sentence.rfind('*');
    // The last star must have exactly two characters after it.
    if (Star == std::string::npos || Star + 3 != Sentence.size())
        return "no *HH checksum at the end";
    unsigned Sum = 0;
    // The sum is the XOR of what lies between $ and the star: "$GP*17" passes, as 0x47 ^ 0x50 =
    // 0x17.
    for (std::size_t I = 1; I < Star; ++I)
        Sum ^= static_cast<unsigned char>(Sentence[I]);
    char Expected[3];
    // The digits are upper case, so a lower-case checksum is refused.
    std::snprintf(Expected, sizeof Expected, "%02X", Sum);
    if (Sentence.compare(Star + 1, 2, Expected) != 0)
        return std::string("checksum should be ") + Expected;
    return {};
}
