#pragma once
// Report files (--junit, --timings): written whole or not at all, through a
// temporary file beside the target that is renamed into place, so that a
// link planted at the target is replaced, never followed, and a reader never
// sees half a report. A target that exists and is not a regular file (a link,
// a fifo, a device, a folder) is refused.

#include <cstdio>
#include <initializer_list>
#include <string>

// Why Path cannot take a report; empty when it can.
std::string ReportPathProblem(const std::string& Path);

// Writes Text to Path; empty on success, else what went wrong.
std::string WriteReportFile(const std::string& Path, const std::string& Text);

// The same for a run's report, where one was asked for (Path not empty):
// false where it could not be written, which is said on Err.
bool WriteReport(FILE* Err, const std::string& Path, const std::string& Text);

// Two report names for one file: the same file once they exist, the same path before.
bool SameFile(const std::string& A, const std::string& B);

// Whether every report named (empty names aside) can be written; where one
// cannot, why is said on standard error.
bool ReportsWritable(std::initializer_list<const std::string*> Reports);
