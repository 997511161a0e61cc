#pragma once
// --summary-json: what the summary on standard error says, for scripts: every
// count, the percentiles, the ports as given and as opened, why a port would
// not open, the exit status and why.

#include "Json.h"
#include "RunRecord.h"
#include "base/ExitStatus.h"
#include "portnames/PortChoice.h"
#include "run/TestKind.h"

#include <string>
#include <vector>

struct TSummaryPort {
    std::string Given; // the text as the user gave it
    portnames::TPortChoice Choice;
    std::string NoPort; // why Given names no port, where it names none
};

struct TSummaryFacts {
    TTest Test = TTest::Echo;
    std::string Line; // the line format, as --line writes it
    TSummaryPort Out;
    TSummaryPort In; // echo only
    bool Connected = false;
    std::string Error; // the error report that ended the run, or empty
    base::TExitStatus Status = base::TExitStatus::Clean;
    std::string Why; // a few words on the status
};

// The version of the summaries' shape that schema/summary.schema.json
// describes, the "schema" field of each: raised when a field changes meaning
// or goes.
inline constexpr int SummarySchema = 1;

// A summary's first fields, "schema" and "test".
TJson SummaryHead(const char* Test);

TJson SummaryJson(const TSummaryFacts& Facts, const TRunRecord& Record);
