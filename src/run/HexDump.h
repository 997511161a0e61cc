#pragma once
#include <string>

// Each byte as two uppercase hexadecimal digits and a blank: "abc" gives "61 62 63 ".
std::string HexDump(const std::string& S);
