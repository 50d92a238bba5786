#pragma once

// For tests and their programs that bring a window to the front: as a pager asks the window manager,
// or without one, straight through the server.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvish::testing {

inline void activateWindow(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool managed = XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                                            False, XA_WINDOW, &type, &format, &items, &remaining, &data) == Success &&
                         items == 1;
    if (data) XFree(data);
    if (managed) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    }
}

} // namespace tarvish::testing
