/*
 * Subtracts two counter snapshots field by field, comparing first because an unsigned difference
 * below zero would wrap to a huge count.
 */
#include "ModemLines.h"

namespace serial {

TLineCounters CountersMoved(const TLineCounters& Before, const TLineCounters& After)
{
    const auto D = [](std::uint64_t B, std::uint64_t A) { return A >= B ? A - B : 0; };
    return {D(Before.Frame, After.Frame), D(Before.Parity, After.Parity), D(Before.Overrun, After.Overrun),
            D(Before.Break, After.Break), D(Before.BufferOverrun, After.BufferOverrun)};
}

} // namespace serial
