#pragma once
// An outage (--reconnect): one span of time in which a run waited for ports
// that went away, whichever it waited for; what was in flight then is lost
// to it, not judged. How every command says one, and what it says while it
// waits.

#include "JUnitReport.h"
#include "Json.h"

#include <cstdint>
#include <string>
#include <vector>

struct TOutage {
    double StartedAt = 0;           // s since the start
    double Seconds = 0;             // how long it lasted, or has lasted so far
    std::vector<std::string> Ports; // the names gone
    std::uint64_t Lost = 0;         // probes, pairs or bytes
    bool Recovered = false;
};

// "COM9", "COM9 and COM7".
std::string JoinedNames(const std::vector<std::string>& Names);

// What is said on standard error as an outage goes: the ports went away,
// came back, did not come back in time, or were still away at the end.
std::string WentAwayText(const std::vector<std::string>& Names, double Allowed);
std::string BackText(const std::vector<std::string>& Names, double Seconds);
// Without --reconnect: the ports went away At seconds into the run, which ends there.
std::string GoneText(const std::vector<std::string>& Names, double At);
std::string NotBackText(const std::vector<std::string>& Names, double Allowed);
// Back, but Seconds after the loss, past the Allowed: their opening (a
// network port's connection and set-up) took them there.
std::string LateBackText(const std::vector<std::string>& Names, double Allowed, double Seconds);
std::string StillAwayText(const std::vector<std::string>& Names);

// The outages, a few lines for the summary (Unit names what Lost counts:
// "probe", "pair", "byte"); empty without any.
std::string OutagesText(const std::vector<TOutage>& Outages, const char* Unit);

// The outages as --summary-json's "outages".
TJson OutagesJson(const std::vector<TOutage>& Outages);

// The outages as JUnit cases of Class, "outage 1" on: no fault of the device,
// one that ended with the ports back passes; one that did not is an error,
// for Why (empty: the run ended while a port was away).
std::vector<TJUnitCase> OutageCases(const std::string& Class, const std::vector<TOutage>& Outages,
                                    const std::string& Why);
