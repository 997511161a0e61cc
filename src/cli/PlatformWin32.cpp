// The companion on Windows: no link or unlink (a COM number is the device's
// own name there), and standard streams as a Windows program writes them.

#include "Platform.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

const char* PortsUsage()
{
    return "  ports [--json]               the COM ports of this machine and the devices\n"
           "                               behind them (link and unlink are Linux's: here a\n"
           "                               COM number is the device's own name)\n";
}

const char* PortNaming()
{
    return "A port is a COM number, opened as \\\\.\\COMn, a device path such as\n"
           "\\\\.\\COM12, or a network port: rfc2217://HOST:PORT (RFC 2217, the line\n"
           "format sent to the server) or tcp://HOST:PORT (raw bytes).\n";
}

const char* OpenNotes()
{
    return "When a port will not open, the window's two lines are followed on standard\n"
           "error by the cause and Windows' error code (in use by another program, no\n"
           "such device, not a serial device...). A port opens for this program alone,\n"
           "as Windows opens a COM port; --exclusive changes nothing here.\n";
}

const char* SignalStatuses()
{
    return "130 Ctrl+C or Ctrl+Break cut a --count or --duration\n"
           "short, 143 the console closing, the user logging off or the system shutting\n"
           "down did.\n";
}

std::optional<int> PlatformCommand(const std::string& /*Command*/, const std::vector<std::string>& /*Args*/)
{
    return std::nullopt;
}

bool ReadyStandardStreams()
{
    if (::_get_osfhandle(1) < 0) {
        std::fprintf(stderr, "portbench-cli: standard output is closed\n");
        return false;
    }
    if (::_get_osfhandle(2) < 0)
        return false;
    // Lines end in CR LF, as Windows programs' do: the C library's text mode
    // adds each CR. Only line ends are LFs: the log shows a reply's own CRs
    // and LFs as pictures.
    ::_setmode(1, _O_TEXT);
    ::_setmode(2, _O_TEXT);
    // A console shows what is written to it in its output code page: the
    // companion writes UTF-8 (the pictures of control bytes, the user's date),
    // which code page 437 or 850 would garble. Given back as it was at exit.
    static const UINT Before = ::GetConsoleOutputCP();
    if (Before != 0 && Before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0)
        std::atexit([] { ::SetConsoleOutputCP(Before); });
    return true;
}

bool OutputReaderGone() { return false; }
