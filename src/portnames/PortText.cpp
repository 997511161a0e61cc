#include "PortText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace portnames {

namespace {

// What the route's link says, where the path is one.
std::string LinkTarget(const std::string& Path)
{
    // The error code overload keeps a path that is no link, such as a ttyS default, from throwing;
    // the empty result drops the arrow from the message. Only one step is read, so a link to a
    // link shows the second link.
    std::error_code E;
    const std::filesystem::path Target = std::filesystem::read_symlink(Path, E);
    return E ? std::string() : Target.string();
}

// "COM2 (/dev/ttyS1)", or the path given.
std::string Where(const TPortChoice& Port)
{
    return Port.Number >= 0 ? "COM" + std::to_string(Port.Number) + " (" + Port.Path + ")" : Port.Name;
}

std::string Cause(const serial::TOpenResult& Why)
{
    using serial::TOpenError;
    switch (Why.Error) {
    case TOpenError::None: return "it opened";
    case TOpenError::Nowhere: return "leads nowhere";
    case TOpenError::Absent:
        return Why.Errno == ENXIO ? "no such device (nothing answers at that address)" : "no such device";
    case TOpenError::NotTerminal: return "not a terminal device";
    case TOpenError::NotSerialDevice:
        return "not a serial device (a pseudo-terminal master, which nobody reads)";
    case TOpenError::Denied:
        return "not openable by you" + (Why.Group.empty() ? std::string() : "; join group " + Why.Group);
    case TOpenError::HeldExclusively:
        if (Why.LockPid <= 0)
            return "busy, held by another program";
        return "busy, held by " + (Why.LockName.empty() ? std::string("process") : Why.LockName) + " ("
             + std::to_string(Why.LockPid) + ")";
    case TOpenError::Locked:
        if (Why.LockPid <= 0 && !Why.LockFile.empty())
            return "a stale lock, " + Why.LockFile + ", cannot be taken over ("
                 + std::strerror(Why.Errno != 0 ? Why.Errno : EPERM) + ")";
        if (Why.LockPid <= 0)
            return "busy, locked by a process that has just ended";
        return "busy, locked by " + (Why.LockName.empty() ? std::string("process") : Why.LockName) + " ("
             + std::to_string(Why.LockPid) + ")";
    case TOpenError::SameDevice: return "the same device as the other port";
    case TOpenError::OpenElsewhere: return "open in another program too: " + OpenersText(Why.Openers);
    case TOpenError::LineRefused:
        return (Why.Reached.empty() ? std::string("the driver") : "the server at " + Why.Reached)
             + " did not take " + Why.LineAsked + ": " + Why.LineHeld
             + (Why.Errno != 0 ? " (" + std::string(std::strerror(Why.Errno)) + ")" : std::string());
    case TOpenError::AlreadyOpen: return "already open";
    case TOpenError::Driver:
        return "the driver refused it (" + std::string(std::strerror(Why.Errno != 0 ? Why.Errno : EIO)) + ")";
    case TOpenError::NotAddress: return "no network port: " + Why.Detail;
    case TOpenError::NotResolved: return "the host's name did not resolve (" + Why.Detail + ")";
    case TOpenError::ConnectRefused: return "connection refused: nothing listens at " + Why.Reached;
    case TOpenError::ConnectTimedOut: return "no answer from " + Why.Reached + " " + Why.Detail;
    case TOpenError::Unreachable: return Why.Reached + " is unreachable (" + Why.Detail + ")";
    case TOpenError::ConnectionClosed: return "the server at " + Why.Reached + " " + Why.Detail;
    case TOpenError::ServerRefused:
    case TOpenError::ServerSilent: return "the server at " + Why.Reached + " " + Why.Detail;
    case TOpenError::Interrupted:
        return (Why.Reached.empty() ? std::string("the open") : "the server at " + Why.Reached) + " "
             + Why.Detail;
    }
    return "unknown";
}

} // namespace

std::string OpenersText(const std::vector<serial::TOpener>& List)
{
    std::string Text;
    for (const serial::TOpener& O : List)
        Text += (Text.empty() ? "" : ", ") + (O.Name.empty() ? std::string("process") : O.Name) + " ("
              + std::to_string(O.Pid) + ")";
    return Text;
}

std::string OpenFailureText(const TPortChoice& Port, const serial::TOpenResult& Why, const TPortChoice& Other)
{
    if (Why.Error == serial::TOpenError::SameDevice) {
        if (Port.Number >= 0 && Port.Number == Other.Number)
            return "COM" + std::to_string(Port.Number)
                 + " is both the out port and the in port; one port cannot be opened twice";
        return Other.Label + " and " + Port.Label + " are one device; one port cannot be opened twice";
    }
    if (Port.Number < 0)
        return Port.Name + ": " + Cause(Why);
    const std::string Com = "COM" + std::to_string(Port.Number) + ": ";
    // A PORTBENCH_PORTS that cannot be used is why, or part of why.
    const std::string Problem = OverrideProblem();
    const std::string Override = Problem.empty()
                                   ? std::string()
                                   : Problem + ", and while it is set COM numbers lead " + OverrideLeads();
    if (Why.Error == serial::TOpenError::Nowhere)
        return Com + "leads nowhere ("
             + (Override.empty() ? "no com" + std::to_string(Port.Number) + " link" : Override) + ")";
    const std::string Target = LinkTarget(Port.Path);
    return Com + Port.Path + (Target.empty() ? "" : " -> " + Target) + ": " + Cause(Why)
         + (Override.empty() ? std::string() : "; " + Override);
}

std::string TakeoverText(const TPortChoice& Port, const serial::TStaleLock& Lock)
{
    std::string Text = Where(Port) + ": took over a stale lock, " + Lock.File;
    if (Lock.Pid > 0)
        return Text + ", left by process " + std::to_string(Lock.Pid) + ", which has ended";
    if (Lock.Held.empty())
        return Text + ", which was empty";
    // What it held, where that is plain text a line can show.
    std::string Held = Lock.Held;
    while (!Held.empty() && (Held.back() == '\n' || Held.back() == ' '))
        Held.pop_back();
    // Content of only newlines and spaces is empty after the trimming, so it is reported by size,
    // counted from the untrimmed Lock.Held. Bytes above 127 fail one of the two bounds whether
    // char is signed or not.
    const bool Plain
        = !Held.empty() && std::all_of(Held.begin(), Held.end(), [](char C) { return C >= ' ' && C <= '~'; });
    return Text + ", which names no process ("
         + (Plain ? "it held \"" + Held + "\""
                  : std::to_string(Lock.Held.size()) + " bytes that are no number")
         + ")";
}

std::string SharedText(const TPortChoice& Port, const std::vector<serial::TOpener>& Others)
{
    return Where(Port) + ": open in another program too: " + OpenersText(Others)
         + "; it may take what this run should read";
}

std::string OpenErrorName(serial::TOpenError Error)
{
    using serial::TOpenError;
    switch (Error) {
    case TOpenError::None: return "none";
    case TOpenError::Nowhere: return "nowhere";
    case TOpenError::Absent: return "absent";
    case TOpenError::NotTerminal: return "not-terminal";
    case TOpenError::NotSerialDevice: return "not-serial-device";
    case TOpenError::Denied: return "denied";
    case TOpenError::HeldExclusively: return "held-exclusively";
    case TOpenError::Locked: return "locked";
    case TOpenError::SameDevice: return "same-device";
    case TOpenError::OpenElsewhere: return "open-elsewhere";
    case TOpenError::LineRefused: return "line-refused";
    case TOpenError::AlreadyOpen: return "already-open";
    case TOpenError::Driver: return "driver";
    case TOpenError::NotAddress: return "not-address";
    case TOpenError::NotResolved: return "not-resolved";
    case TOpenError::ConnectRefused: return "connection-refused";
    case TOpenError::ConnectTimedOut: return "connection-timed-out";
    case TOpenError::Unreachable: return "unreachable";
    case TOpenError::ConnectionClosed: return "connection-closed";
    case TOpenError::ServerRefused: return "server-refused";
    case TOpenError::ServerSilent: return "server-silent";
    case TOpenError::Interrupted: return "interrupted";
    }
    return "unknown";
}

std::string OverrideNote(const TRouteFolders& Folders)
{
    if (Folders.Override.empty() && !Folders.OverrideSet)
        return {};
    // OverrideProblem looks at the environment, not at Folders, so an override given in Folders
    // while the variable is unset falls through to the last line.
    if (const std::string Problem = OverrideProblem();
        !Problem.empty() && Problem.find("PORTBENCH_PORTS") != std::string::npos)
        return Problem + ": while it is set, COM numbers lead "
             + (Folders.Override.empty() ? std::string("nowhere") : std::string("only to links there"));
    return "PORTBENCH_PORTS=" + Folders.Override + " is set: COM numbers lead only to its links";
}

} // namespace portnames
