// What x11-wmclose and x11-wmping share: a window named on the command line
// and a WM_PROTOCOLS client message sent to it, as a window manager sends one.
#pragma once

#include <X11/Xlib.h>

#include <cstdlib>

namespace x11test {

inline ::Window WindowArgument(const char* Text)
{
    return static_cast<::Window>(std::strtoul(Text, nullptr, 0));
}

// Data.l[0] is the protocol's atom; the two longs after it are the protocol's own.
inline void SendProtocol(Display* D, ::Window Window, Atom Protocol, long Second, long Third)
{
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = Window;
    E.xclient.message_type = XInternAtom(D, "WM_PROTOCOLS", False);
    E.xclient.format = 32;
    E.xclient.data.l[0] = static_cast<long>(Protocol);
    E.xclient.data.l[1] = Second;
    E.xclient.data.l[2] = Third;
    XSendEvent(D, Window, False, NoEventMask, &E);
    XFlush(D);
}

} // namespace x11test
