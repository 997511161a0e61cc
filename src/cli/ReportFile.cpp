/*
 * Checks report paths in the order given, up to the first that cannot be written, whose problem
 * goes to standard error.
 */
#include "ReportFile.h"

#include <cstdio>

bool ReportsWritable(std::initializer_list<const std::string*> Reports)
{
    for (const std::string* Report : Reports) {
        // Skipped here, since ReportPathProblem would refuse an empty name.
        if (Report->empty())
            continue;
        if (const std::string Problem = ReportPathProblem(*Report); !Problem.empty()) {
            // A usage error, said as the others are.
            std::fprintf(stderr,
                         "portbench-cli: cannot write a report: %s\nTry 'portbench-cli --help' for more "
                         "information.\n",
                         Problem.c_str());
            return false;
        }
    }
    return true;
}
