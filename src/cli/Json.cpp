#include "Json.h"

#include <cmath>

namespace {

std::string Dump(const TJson& Value, int Indent)
{
    // Never the library's default of throwing on a byte that is not UTF-8: a
    // port's name comes from outside.
    return Value.dump(Indent, ' ', false, TJson::error_handler_t::replace) + "\n";
}

} // namespace

std::string JsonLine(const TJson& Value) { return Dump(Value, -1); }

std::string JsonPage(const TJson& Value) { return Dump(Value, 2); }

TJson JsonNumber(double Value, int Decimals)
{
    if (!std::isfinite(Value))
        return nullptr;
    const double Scale = std::pow(10.0, Decimals);
    const double Rounded = std::round(Value * Scale) / Scale;
    return std::isfinite(Rounded) ? TJson(Rounded) : TJson(Value);
}
