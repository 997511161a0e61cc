#pragma once
// The stamp that opens a report line of the log.

#include <string>

namespace base {

// "[" + local date + " " + local time + "] " in the user's locale, as UTF-8,
// from one reading of the clock (window/runtime/LocaleStamp.h and LibcStamp.h: the layout).
std::string LogStamp();

} // namespace base
