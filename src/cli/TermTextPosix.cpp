// The terminal's backslash on Linux: doubled, as ls quotes names.

#include "TermText.h"

std::string BackslashText(std::string_view /*Rest*/) { return "\\\\"; }
