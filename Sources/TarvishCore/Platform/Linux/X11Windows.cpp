/*
 * Reads other clients' windows by requests that wait for the server's answer: their properties,
 * their place in the tree, the focus, and the connection or process that made them. The property
 * functions share `read` and accept a value only if its type and format are as asked; the tree
 * functions share `queryTree`. Failure gives an empty result, so a vanished window looks like one
 * without the property. What `sameClient` and `processOf` learn about the server is asked once, on
 * the first display passed in, and kept for the life of the process.
 */
#include "TarvishCore/Platform/Linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <mutex>

namespace tarvish::X11Windows {

namespace {

// Owns the buffer that Xlib allocates. It is filled by reference and must not be copied, as both
// copies would free the same data.
struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;

    ~Property() {
        if (data) XFree(data);
    }
};

bool read(Display* display, Window window, Atom property, Atom type, long length, Property& result) {
    unsigned long remaining = 0;
    // Success alone does not mean a value: a missing property or one of another type also
    // succeeds, which is why the callers check type, format and data.
    return property != 0 && XGetWindowProperty(display, window, property, 0, length, False, type, &result.type,
                                                &result.format, &result.items, &remaining, &result.data) == Success;
}

} // namespace

std::optional<std::string> textProperty(Display* display, Window window, Atom property, Atom type) {
    Property value;
    // The length counts 32-bit units, so at most 4096 * 4 = 16384 bytes are read and longer text
    // is cut there.
    if (!read(display, window, property, type, 4096, value) || !value.data || value.type != type || value.format != 8)
        return std::nullopt;
    return std::string(reinterpret_cast<char*>(value.data), value.items);
}

std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property, Atom type) {
    Property value;
    // One unit is requested, so a longer list yields its first item; an empty property has no
    // items and is refused.
    if (!read(display, window, property, type, 1, value) || !value.data || value.type != type || value.format != 32 ||
        value.items != 1)
        return std::nullopt;
    // Xlib hands out 32-bit items as C longs, 8 bytes each on 64-bit Linux, so the buffer must be
    // read as unsigned long.
    return *reinterpret_cast<unsigned long*>(value.data);
}

bool isOrdinary(Display* display, Window window) {
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    // A window may list several types in order of preference; the first decides.
    auto type = cardinalProperty(display, window, typeAtom, XA_ATOM);
    if (!type) return true;
    return *type == XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False) ||
           *type == XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
}

namespace {

bool queryTree(Display* display, Window window, Window& parent, std::vector<Window>& children) {
    Window root = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &list, &count)) return false;
    // A window without children gives a null list and a count of 0, which assigns an empty vector.
    children.assign(list, list + count);
    if (list) XFree(list);
    return true;
}

} // namespace

std::vector<Window> children(Display* display, Window window) {
    Window parent = 0;
    std::vector<Window> result;
    queryTree(display, window, parent, result);
    return result;
}

std::optional<Window> parent(Display* display, Window window) {
    Window parent = 0;
    std::vector<Window> ignored;
    // The root window has no parent and is reported as 0.
    if (!queryTree(display, window, parent, ignored) || parent == 0) return std::nullopt;
    return parent;
}

std::optional<Window> focusedWindow(Display* display) {
    const Window root = DefaultRootWindow(display);
    // A value of 0 means that the window manager sees no active window; the server's input focus
    // is then asked instead.
    if (auto active = cardinalProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
        active && *active != 0)
        return static_cast<Window>(*active);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None and PointerRoot are special values, not windows, and focus on the root belongs to no
    // application.
    if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
    return focus;
}

bool sameClient(Display* display, XID first, XID second) {
    // The server gives each connection a base and a mask for its resource numbers; the mask is the same
    // for every connection, but Xlib does not publish it, so it is read once from a connection's setup.
    static std::once_flag read;
    // Stays 0 if the connection below fails, and every comparison then answers false.
    static XID clientBits = 0;
    std::call_once(read, [display] {
        xcb_connection_t* connection = xcb_connect(DisplayString(display), nullptr);
        // The inverted mask keeps the client's part of a resource number. With a mask of 0x1FFFFF,
        // 0x2400005 and 0x2400123 both reduce to 0x2400000 and match, while 0x2600005 does not.
        if (!xcb_connection_has_error(connection)) clientBits = ~static_cast<XID>(xcb_get_setup(connection)->resource_id_mask);
        xcb_disconnect(connection);
    });
    return clientBits != 0 && (first & clientBits) == (second & clientBits);
}

std::optional<pid_t> processOf(Display* display, XID resource) {
    // Client ids came with version 1.2 of the extension.
    static std::once_flag asked;
    static bool available = false;
    std::call_once(asked, [display] {
        int events = 0, errors = 0, major = 0, minor = 0;
        available = XResQueryExtension(display, &events, &errors) && XResQueryVersion(display, &major, &minor) &&
                    (major > 1 || (major == 1 && minor >= 2));
    });
    if (!available) return std::nullopt;
    XResClientIdSpec asking{resource, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display, 1, &asking, &count, &ids) != Success) return std::nullopt;
    std::optional<pid_t> process;
    // The process id is copied out before the list is freed; an entry without a positive id is
    // passed over.
    for (long index = 0; index < count; ++index)
        if (XResGetClientIdType(&ids[index]) == XRES_CLIENT_ID_PID && XResGetClientPid(&ids[index]) > 0)
            process = XResGetClientPid(&ids[index]);
    XResClientIdsDestroy(count, ids);
    return process;
}

bool sameProcess(Display* display, XID first, XID second) {
    if (sameClient(display, first, second)) return true;
    const auto process = processOf(display, first);
    // Two unknown processes would compare equal, so the first must be known.
    return process && process == processOf(display, second);
}

} // namespace tarvish::X11Windows
