#pragma once
// Numbers as every report writes them: the C locale's digits and point,
// whatever the user's locale, so that a reader or parser anywhere takes them.

#include <string>

// Value to Decimals places ("1.500").
std::string Fixed(double Value, int Decimals);

// A number as a person gives one (seconds, a rate): the shortest decimal
// that reads back as Value, never with an exponent ("0.25", "2000000").
std::string PlainNumber(double Value);
