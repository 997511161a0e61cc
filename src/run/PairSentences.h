#pragma once
// The recorded NMEA 0183 sentences that Send Pairs plays: 16 pairs of a GGA
// fix and an RMC record, each a whole sentence "$...*HH" ended by CR LF.

#include <array>
#include <string>

inline constexpr std::size_t PairCount = 16;

extern const std::array<std::string, PairCount> GGASentences;
extern const std::array<std::string, PairCount> RMCSentences;
