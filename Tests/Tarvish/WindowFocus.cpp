#include "Tarvish/WindowFocus.h"

#include "TarvishCore/Platform/Linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

namespace tarvish::testing {

namespace {

// The shown window of that process among `windows` or, under a window manager, inside their frames.
std::optional<Window> shownWindowOf(Display* display, const std::vector<Window>& windows, pid_t pid, int depth) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (Window window : windows) {
        auto owner = X11Windows::cardinalProperty(display, window, pidAtom, XA_CARDINAL);
        XWindowAttributes attributes;
        if (owner && static_cast<pid_t>(*owner) == pid && XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable)
            return window;
        if (!owner && depth > 0)
            if (auto inside = shownWindowOf(display, X11Windows::children(display, window), pid, depth - 1)) return inside;
    }
    return std::nullopt;
}

} // namespace

bool focusWindowOf(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    const auto window = shownWindowOf(display, X11Windows::children(display, root), pid, 2);
    if (window) {
        const Atom managed = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        if (X11Windows::cardinalProperty(display, root, managed, XA_WINDOW)) {
            // A window manager activates the window when asked as a pager asks it.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = *window;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XRaiseWindow(display, *window);
            XSetInputFocus(display, *window, RevertToPointerRoot, CurrentTime);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return window.has_value();
}

} // namespace tarvish::testing
