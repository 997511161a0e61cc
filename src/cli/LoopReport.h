#pragma once
// What the companion says of each wire a loop test ran: the report a person
// reads, its verdict, its JUnit case and its JSON.

#include "JUnitReport.h"
#include "Json.h"
#include "cable/WireLoop.h"
#include "portnames/PortChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TLoopFacts {
    portnames::TPortChoice Out;
    portnames::TPortChoice In;
    // One port looped to itself (a plug, or the UART's own loopback).
    bool Plug = true;
    bool ChipLoopback = false;
    std::string Line; // as --line writes it, as the driver holds it
    double CharactersPerSecond = 0;
    int BaudRate = 0;
    std::uint64_t Seed = 0;
    // Found once the run is over (NoteWiring): the port this wire's bytes
    // arrived at instead of its in port, and the out port whose bytes came
    // to its in port instead of its own.
    std::optional<portnames::TPortChoice> ArrivedAt;
    std::optional<portnames::TPortChoice> CarriedFrom;
};

// Each wire's facts told where its bytes went and whose it got, from the
// results of all of them.
void NoteWiring(std::vector<TLoopFacts>& Facts, const std::vector<cable::TLoopResult>& Results);

// Whether a wire's bytes went elsewhere, or its in port got another's.
bool Miswired(const cable::TLoopResult& Result);

// "COM3 to itself", "COM3 to COM4".
std::string WireName(const TLoopFacts& Facts);

// Whether the wire failed: a byte lost, changed or added, nothing back, a
// block that never came back, a line that took nothing, a device gone.
bool LoopFailed(const cable::TLoopResult& Result);

// A few words on the verdict: "clean", "3 bytes lost, 1 changed", "nothing came back on COM3: ...".
std::string LoopVerdict(const TLoopFacts& Facts, const cable::TLoopResult& Result);

// The report of one wire, some lines for a person.
std::string LoopReportText(const TLoopFacts& Facts, const cable::TLoopResult& Result);

TJUnitCase LoopCase(const TLoopFacts& Facts, const cable::TLoopResult& Result);

// One wire as a JSON object.
TJson LoopJson(const TLoopFacts& Facts, const cable::TLoopResult& Result);
