#pragma once
// The error kinds the program raises. Both travel up to the edge of the
// event-loop entry point that caused them and end up in the error report.
//
// The message is kept as bytes of its own: it can quote what the user typed,
// zero bytes included, which what()'s C string would cut short.

#include <exception>
#include <string>
#include <utility>

namespace base {

class EError : public std::exception {
public:
    explicit EError(std::string Message) : FMessage(std::move(Message)) {}
    [[nodiscard]] const char* what() const noexcept override { return FMessage.c_str(); }
    [[nodiscard]] const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// Text that should have been a number.
class EConvertError : public EError {
public:
    using EError::EError;
};

// The system refused a resource: a timer, memory for another log line.
class EOutOfResources : public EError {
public:
    using EError::EError;
};

} // namespace base
