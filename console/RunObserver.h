#pragma once
// TRunObserver: what a front end other than the window (the command-line
// runner) watches of a test run: each string a test tick writes to OutCom,
// with the count that went out, and each line that reaches InComLine. The
// window itself has no observer; the ticks do their work either way.

#include <cstdint>
#include <string>

class TRunObserver {
public:
    TRunObserver() = default;
    TRunObserver(const TRunObserver&) = delete;
    TRunObserver& operator=(const TRunObserver&) = delete;
    virtual ~TRunObserver() = default;

    virtual void Sent(const std::string& Data, std::uint32_t Written) = 0;
    virtual void LineArrived(const std::string& Line) = 0;
};
