#pragma once
// The two error kinds the program raises. Both travel up to the edge of the
// event-loop entry point that caused them and end up in the error report.

#include <stdexcept>

namespace platform {

// Text that should have been a number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system refused a resource: a timer, memory for another log line.
class EOutOfResources : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
