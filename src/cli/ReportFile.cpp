#include "ReportFile.h"

#include <cstdio>

bool ReportsWritable(std::initializer_list<const std::string*> Reports)
{
    for (const std::string* Report : Reports) {
        if (Report->empty())
            continue;
        if (const std::string Problem = ReportPathProblem(*Report); !Problem.empty()) {
            std::fprintf(stderr, "portbench-cli: cannot write a report: %s\n", Problem.c_str());
            return false;
        }
    }
    return true;
}
