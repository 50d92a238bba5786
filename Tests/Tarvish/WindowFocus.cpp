/*
 * Finds a process's window on the X display and hands it to activateWindow. The search starts at
 * the root's children, matches the _NET_WM_PID property and requires the window to be viewable, so
 * hidden windows are passed over. The connection is opened for one call and closed on the way out.
 */
#include "Tarvish/WindowFocus.h"

#include "Support/WindowActivation.h"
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
        // A window without a pid may be a window manager's frame, so its children are searched.
        // Depth 2 at the root's children allows two levels below them.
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
    if (window) activateWindow(display, *window);
    XSync(display, False);
    XCloseDisplay(display);
    return window.has_value();
}

} // namespace tarvish::testing
