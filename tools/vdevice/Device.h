#pragma once
// The device itself: reads both ports all the time, cuts probes and NMEA
// sentences out of what the program sends on its out port, and answers on
// the in port as the mode says, optionally at the wire rate.

#include "Options.h"

#include <csignal>
#include <memory>
#include <string>

// Set by a signal handler: the device stops at its next wake-up.
extern volatile std::sig_atomic_t StopDevice;

// Say: one line of the device's own output, flushed at once.
void Say(const std::string& Line);

class TDevice {
public:
    TDevice(const TOptions& Options, const std::string& Folder);
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;
    ~TDevice();

    // Until StopDevice is set.
    void Run();

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};
