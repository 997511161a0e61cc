#pragma once
// The companion's exit statuses, in one place for every command and report.

namespace base {

enum class TExitStatus : int {
    Clean = 0,        // the run judged everything it ran and found nothing wrong
    Failed = 1,       // a mismatch, a timeout or a write that fell short
    NotRun = 2,       // a port would not open, a port text is no number, an error ended the run
    Usage = 64,       // sysexits EX_USAGE: bad arguments, a report that cannot be written
    OutputError = 74, // sysexits EX_IOERR: standard output or a report could not be written
    // 128 + the signal, as a shell reports a process a signal ended: a run cut
    // short by a signal before its count or its time (see Interrupted).
    SignalBase = 128,
};

constexpr int Code(TExitStatus Status) { return static_cast<int>(Status); }

// The status of a run that Signal cut short.
constexpr TExitStatus Interrupted(int Signal)
{
    return static_cast<TExitStatus>(Code(TExitStatus::SignalBase) + Signal);
}

constexpr bool IsInterrupted(TExitStatus Status) { return Code(Status) > Code(TExitStatus::SignalBase); }

// Where two statuses apply, the one that wins: bad arguments, a run not run, a
// signal, an output error, a failure, clean.
constexpr TExitStatus Worse(TExitStatus A, TExitStatus B)
{
    const auto Rank = [](TExitStatus S) {
        return S == TExitStatus::Usage       ? 6
             : S == TExitStatus::NotRun      ? 5
             : IsInterrupted(S)              ? 4
             : S == TExitStatus::OutputError ? 3
             : S == TExitStatus::Failed      ? 2
                                             : 1;
    };
    return Rank(B) > Rank(A) ? B : A;
}

// An output that could not be written: Status becomes OutputError unless a
// worse one stands; whether it changed.
constexpr bool LowerForOutput(TExitStatus& Status)
{
    if (Worse(Status, TExitStatus::OutputError) == Status)
        return false;
    Status = TExitStatus::OutputError;
    return true;
}

} // namespace base
