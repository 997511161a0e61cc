#pragma once
// The wire mode: no device at all, only wires. Every byte that reaches the
// out port's far end goes back raw on the same port (a loopback plug on
// each port), or with Cable on the in port, and the in port's on the out
// port (a null-modem cable joining the two). Paced at the line's rate where
// one is given; on command (--control) a byte at a given place is dropped,
// changed or joined by one of the wire's own, and the wire stalls or goes
// away. It counts what it did, in its record, for a test to hold a loop
// test's counts against.

#include "Options.h"

#include <memory>
#include <string>

class TWireDevice {
public:
    TWireDevice(const TOptions& Options, const std::string& Folder);
    TWireDevice(const TWireDevice&) = delete;
    TWireDevice& operator=(const TWireDevice&) = delete;
    // Notes each stream's counts in the record.
    ~TWireDevice();

    // Until StopDevice is set.
    void Run();

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};
