/*
 * Both functions only write to the stream given and return nothing, so the exit status stays with
 * the caller.
 */
#include "Complaints.h"

#include "TermText.h"

#include <cstring>

void SayUsageError(FILE* Err, const std::string& Why)
{
    SayLine(Err, "portbench-cli: " + Why);
    // Fixed text needs no escaping, so it skips SayLine and carries its own newline.
    std::fputs("Try 'portbench-cli --help' for more information.\n", Err);
}

void SayOutputFailed(FILE* Err, int Errno)
{
    SayLine(Err, std::string("portbench-cli: cannot write standard output")
                     + (Errno != 0 ? std::string(": ") + std::strerror(Errno) : std::string()));
}
