#pragma once
// Integer text, as the port fields accept it.
//
// Accepted: leading blanks (the space character only), then either an optional
// "+" or "-" and decimal digits in the 32-bit signed range, or a hexadecimal
// prefix ("$", "x", "X", "0x", "0X") and hexadecimal digits of either case, with
// any number of leading zeros and at most eight significant digits, read as a
// 32-bit two's complement pattern. No sign before a prefix, nothing after the
// digits. Anything else raises EConvertError("'<text>' is not a valid integer value").

#include <cstdint>
#include <string>

namespace base {

std::int32_t StrToInt(const std::string& Text);

} // namespace base
