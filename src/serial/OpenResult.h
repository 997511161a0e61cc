#pragma once
// Why a port did not open, as a value: found where the open failed, carried
// up through the port object and the run to whoever words it
// (portnames/PortText.h). Nothing opens a port a second time to find out.

#include <string>
#include <sys/types.h>
#include <vector>

namespace serial {

enum class TOpenError {
    None,            // it opened
    Nowhere,         // no device path at all (a COM number that leads nowhere)
    Absent,          // nothing at the path, or a link that leads nowhere
    NotTerminal,     // a file, folder or other device that is no terminal
    NotSerialDevice, // a terminal that is no port: a pseudo-terminal master such as /dev/ptmx
    Denied,          // the user may not open it; Group is the group that would let them in
    HeldExclusively, // another opener holds it exclusively (the kernel's exclusive mode, a flock): LockPid,
                     // LockName where /proc/locks names it
    Locked,          // a live process holds its UUCP lock: LockPid, LockName
    SameDevice,      // the other port of the run is this same device, under whatever name
    OpenElsewhere, // it opened, but other processes have it open too (Openers), and the run asked to be alone
    LineRefused,   // it opened, but the driver did not take the line format asked (LineAsked); LineHeld says
                   // what it holds, Errno where it refused a step
    AlreadyOpen,   // the port object is open already
    Driver,        // the driver refused a step of the open: Errno
    // A network port (Reached names the address where one was reached):
    NotAddress,       // the name is no network port's address: Detail says why
    NotResolved,      // the host's name did not resolve: Detail has the resolver's words
    ConnectRefused,   // nothing listens at the address
    ConnectTimedOut,  // no answer within the bound
    Unreachable,      // no route to the network or the host
    ConnectionClosed, // the server closed or reset the connection while the port was set up
    ServerRefused,    // the server answered, but is no serial port server for this: Detail says what it did
    ServerSilent,     // the server did not answer a setting within the bound: Detail names it
    Interrupted, // a signal came while the open waited (a connection, a server's answer): Detail says where
};

// A stale lock that an open removed to make its own: the file, the process it
// named (0 where it named none: empty, a negative number, no number at all)
// and the first bytes it held.
struct TStaleLock {
    std::string File;
    pid_t Pid = 0;
    std::string Held;

    bool operator==(const TStaleLock&) const = default;
};

// Another process that has the device open (as ser2net does, with no lock).
struct TOpener {
    pid_t Pid = 0;
    std::string Name;

    bool operator==(const TOpener&) const = default;
};

struct TOpenResult {
    TOpenError Error = TOpenError::None;
    int Errno = 0;
    // Where the platform's own code is not an errno (Windows' GetLastError):
    // that code, from the call that failed; 0 where none did.
    unsigned long NativeError = 0;
    std::string Group;
    pid_t LockPid = 0;
    std::string LockName;
    // Locked with no live holder: the stale lock that could not be taken over (Errno why).
    std::string LockFile;
    std::string LineAsked;
    std::string LineHeld;
    // A network port: the address its server was reached at ("127.0.0.1:2217"), and the words for a
    // network cause.
    std::string Reached;
    std::string Detail;
    // Opened: the stale locks it took over, and the other processes that
    // have the device open too (where this user may see them), for the user to hear of.
    std::vector<TStaleLock> TakenOver;
    std::vector<TOpener> Openers;

    explicit operator bool() const { return Error == TOpenError::None; }

    static TOpenResult Of(TOpenError Error, int Errno = 0)
    {
        TOpenResult R;
        R.Error = Error;
        R.Errno = Errno;
        return R;
    }
};

// The platform's own codes for why a device did not open, as reports name
// them: on Linux "errno", "lock_pid" and "lock_file" (a number, a number, a
// text); on Windows "win32_error".
struct TCauseCode {
    const char* Name;
    long long Number = 0;
    bool IsText = false;
    std::string Text;
};
std::vector<TCauseCode> CauseCodes(const TOpenResult& Why);

// Whether two paths lead to one character device, whatever names or links lead there.
bool SameDevice(const std::string& A, const std::string& B);

} // namespace serial
