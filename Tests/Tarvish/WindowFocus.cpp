#include "Tarvish/WindowFocus.h"

#include "TarvishCore/Platform/Linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvish::testing {

bool focusWindowOf(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    bool found = false;
    for (Window window : X11Windows::children(display, DefaultRootWindow(display))) {
        auto owner = X11Windows::cardinalProperty(display, window, pidAtom, XA_CARDINAL);
        XWindowAttributes attributes;
        if (!owner || static_cast<pid_t>(*owner) != pid || !XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        found = true;
        break;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return found;
}

} // namespace tarvish::testing
