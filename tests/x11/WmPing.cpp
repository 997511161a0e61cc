// Asks an X window whether its program is answering, as a window manager
// does: a _NET_WM_PING client message, which a live event loop sends back to
// the root window. Prints the answer's time in ms.
// Usage: x11-wmping WINDOW-ID TIMEOUT-MS; status 0 answered, 1 not in time.

#include <X11/Xlib.h>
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
    const auto Window = static_cast<::Window>(std::strtoul(argv[1], nullptr, 0));
    const auto Timeout = std::chrono::milliseconds(std::strtol(argv[2], nullptr, 10));
    const ::Window Root = DefaultRootWindow(D);
    // The answer is sent to the root window for structure-notify listeners.
    XSelectInput(D, Root, StructureNotifyMask);
    const Atom Protocols = XInternAtom(D, "WM_PROTOCOLS", False);
    const Atom Ping = XInternAtom(D, "_NET_WM_PING", False);
    // A stamp of our own, so that only this ping's answer counts.
    const long Stamp
        = static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = Window;
    E.xclient.message_type = Protocols;
    E.xclient.format = 32;
    E.xclient.data.l[0] = static_cast<long>(Ping);
    E.xclient.data.l[1] = Stamp;
    E.xclient.data.l[2] = static_cast<long>(Window);
    const auto Start = std::chrono::steady_clock::now();
    XSendEvent(D, Window, False, NoEventMask, &E);
    XFlush(D);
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
