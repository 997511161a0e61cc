#pragma once
// The reports' JSON, built as values by nlohmann's library and written by it:
// keys in the order the code puts them, control characters escaped, valid
// UTF-8 out whatever bytes a name held (a byte that is not UTF-8 becomes
// U+FFFD, the replacement character).

#include <nlohmann/json.hpp>

#include <string>

using TJson = nlohmann::ordered_json;

// Value on one line, and a newline: a summary is one line of JSON.
std::string JsonLine(const TJson& Value);

// Value, as a person reads it: two spaces an indent, and a newline.
std::string JsonPage(const TJson& Value);

// Value rounded to Decimals places, so that a reader sees no binary noise
// (21.3, not 21.299999999999997); null where it is not finite.
TJson JsonNumber(double Value, int Decimals);
