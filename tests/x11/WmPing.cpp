// Asks an X window whether its program is answering, as a window manager
// does: a _NET_WM_PING client message, which a live event loop sends back to
// the root window. Prints the answer's time in ms.
// Usage: x11-wmping WINDOW-ID TIMEOUT-MS; status 0 answered, 1 not in time.

#include "WmProtocol.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11-wmping WINDOW-ID TIMEOUT-MS\n");
        return 2;
    }
    Display* D = XOpenDisplay(nullptr);
    if (D == nullptr) {
        std::fprintf(stderr, "x11-wmping: no display\n");
        return 2;
    }
    const ::Window Window = x11test::WindowArgument(argv[1]);
    const auto Timeout = std::chrono::milliseconds(std::strtol(argv[2], nullptr, 10));
    const ::Window Root = DefaultRootWindow(D);
    // The answer is sent to the root window for structure-notify listeners.
    XSelectInput(D, Root, StructureNotifyMask);
    const Atom Protocols = XInternAtom(D, "WM_PROTOCOLS", False);
    const Atom Ping = XInternAtom(D, "_NET_WM_PING", False);
    // A stamp of our own, so that only this ping's answer counts.
    const long Stamp
        = static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    const auto Start = std::chrono::steady_clock::now();
    x11test::SendProtocol(D, Window, Ping, Stamp, static_cast<long>(Window));
    for (;;) {
        while (XPending(D) > 0) {
            XEvent R{};
            XNextEvent(D, &R);
            if (R.type == ClientMessage && R.xclient.message_type == Protocols
                && static_cast<Atom>(R.xclient.data.l[0]) == Ping && R.xclient.data.l[1] == Stamp) {
                const auto Ms
                    = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start);
                std::printf("%.1f\n", Ms.count());
                XCloseDisplay(D);
                return 0;
            }
        }
        const auto Left = Timeout - (std::chrono::steady_clock::now() - Start);
        if (Left <= std::chrono::steady_clock::duration::zero())
            break;
        pollfd P{ConnectionNumber(D), POLLIN, 0};
        ::poll(&P, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(Left).count()));
    }
    std::printf("no answer in %ld ms\n", static_cast<long>(Timeout.count()));
    XCloseDisplay(D);
    return 1;
}
