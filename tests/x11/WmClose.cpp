// Asks an X window to close as a window manager's close button does: a
// WM_DELETE_WINDOW client message. Usage: x11-wmclose WINDOW-ID

#include "WmProtocol.h"

#include <cstdio>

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
    x11test::SendProtocol(D, x11test::WindowArgument(argv[1]), XInternAtom(D, "WM_DELETE_WINDOW", False),
                          CurrentTime, 0);
    XCloseDisplay(D);
    return 0;
}
