#pragma once
// The slots of a paced line: one character each CharTime, a character going
// only once its slot has come. A burst that finds the line idle starts its
// slots then: an idle line saves up no credit. A pace of no CharTime lets
// everything go at once.

#include <algorithm>
#include <chrono>
#include <cstddef>

class TLinePace {
public:
    using TClock = std::chrono::steady_clock;

    explicit TLinePace(TClock::duration CharTime = {}) : FCharTime(CharTime) {}

    [[nodiscard]] bool Paced() const { return FCharTime.count() > 0; }
    // Paced from now on at CharTime (none: at once).
    void SetCharTime(TClock::duration CharTime) { FCharTime = CharTime; }
    // A burst begins on an idle line at Now.
    void Start(TClock::time_point Now) { FNext = std::max(FNext, Now); }
    // How many of Waiting characters may go at Now.
    [[nodiscard]] std::size_t Allowed(std::size_t Waiting, TClock::time_point Now) const
    {
        if (!Paced())
            return Waiting;
        const auto Due = Now < FNext ? 0 : 1 + (Now - FNext) / FCharTime;
        return std::min<std::size_t>(Waiting, static_cast<std::size_t>(Due));
    }
    // Count characters took their slots.
    void Went(std::size_t Count) { FNext += FCharTime * static_cast<long>(Count); }
    // When the next character may go (now, unpaced).
    [[nodiscard]] TClock::time_point Next() const { return Paced() ? FNext : TClock::now(); }

private:
    TClock::duration FCharTime;
    TClock::time_point FNext;
};
