#pragma once
// The report page (--html) of echo and pairs: the summary for scripts, shown
// for a person, with each pair's charts from its record: for echo the round
// trips' histogram and every probe's verdict over time, for pairs the
// period over time.

#include "Json.h"
#include "RunRecord.h"

#include <string>
#include <vector>

// Summary: one pair's object, or the object of several ("pairs"), a record each.
std::string RunPage(const TJson& Summary, const std::vector<const TRunRecord*>& Records);
