#pragma once
// The report page (--html) of loop: the summary for scripts, shown for a
// person, and for each wire its throughput over time and its faults at their
// offsets in the stream.

#include "Json.h"
#include "cable/WireLoop.h"

#include <string>
#include <vector>

std::string LoopPage(const TJson& Summary, const std::vector<cable::TLoopResult>& Results);
