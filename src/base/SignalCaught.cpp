/*
 * Keeps the first signal noted in a flag that a handler may write.
 */
#include "SignalCaught.h"

#include <csignal>

namespace base {
namespace {

volatile std::sig_atomic_t Caught = 0;

} // namespace

int SignalCaught() { return static_cast<int>(Caught); }

void NoteSignalCaught(int Signal)
{
    if (Caught == 0)
        Caught = Signal;
}

} // namespace base
