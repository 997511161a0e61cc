/*
 * Keeps a variable's earlier value, or the fact that it had none, and puts that state back on
 * destruction; nested scopes for one name must therefore end in reverse order.
 */
#pragma once
// Sets or clears an environment variable for a scope.

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class TEnv {
public:
    TEnv(const char* Name, const std::optional<std::string>& Value) : FName(Name)
    {
        // Copied before the change, since setenv may invalidate getenv's pointer.
        if (const char* Old = std::getenv(Name))
            FOld = Old;
        if (Value)
            ::setenv(Name, Value->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    TEnv(const TEnv&) = delete;
    TEnv& operator=(const TEnv&) = delete;
    ~TEnv()
    {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    // Not a copy: the caller's string must outlive this object, as a literal does.
    const char* FName;
    std::optional<std::string> FOld;
};

} // namespace testsupport
