// The terminal's backslash on Windows: a path's separator stays as Windows
// writes it; only where an escape would be read does it become \x5c.

#include "TermText.h"

std::string BackslashText(std::string_view Rest)
{
    if (!Rest.empty() && std::string_view("ntrexu").find(Rest.front()) != std::string_view::npos)
        return "\\x5c";
    return "\\";
}
