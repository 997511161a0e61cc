/*
 * Turns the problem texts of ReportPathProblem and WriteReportFile, where empty means success,
 * into a printed message and a bool.
 */
#include "ReportFile.h"

#include "Complaints.h"
#include "TermText.h"

#include <cstdio>

bool ReportsWritable(std::initializer_list<const std::string*> Reports)
{
    for (const std::string* Report : Reports) {
        if (Report->empty())
            continue;
        // The first refused path ends the check, so one message is printed even where several
        // paths are bad.
        if (const std::string Problem = ReportPathProblem(*Report); !Problem.empty()) {
            // A usage error, said as the others are.
            SayUsageError(stderr, "cannot write a report: " + Problem);
            return false;
        }
    }
    return true;
}

bool WriteReport(FILE* Err, const std::string& Path, const std::string& Text)
{
    if (Path.empty())
        return true;
    const std::string Problem = WriteReportFile(Path, Text);
    if (!Problem.empty())
        SayLine(Err, "portbench-cli: cannot write " + Problem);
    return Problem.empty();
}
