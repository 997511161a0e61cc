// Asks an X window to close as a window manager's close button does: a
// WM_DELETE_WINDOW client message. Usage: x11-wmclose WINDOW-ID

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11-wmclose WINDOW-ID\n");
        return 2;
    }
    Display* D = XOpenDisplay(nullptr);
    if (D == nullptr) {
        std::fprintf(stderr, "x11-wmclose: no display\n");
        return 1;
    }
    const auto Window = static_cast<::Window>(std::strtoul(argv[1], nullptr, 0));
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = Window;
    E.xclient.message_type = XInternAtom(D, "WM_PROTOCOLS", False);
    E.xclient.format = 32;
    E.xclient.data.l[0] = static_cast<long>(XInternAtom(D, "WM_DELETE_WINDOW", False));
    E.xclient.data.l[1] = CurrentTime;
    XSendEvent(D, Window, False, NoEventMask, &E);
    XFlush(D);
    XCloseDisplay(D);
    return 0;
}
