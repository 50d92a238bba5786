/*
 * Tells which application owns a window, which applications have windows open, and whether the
 * screen is locked or the keyboard held by another client. A focused window goes through
 * clientWindow to the window that carries a class, and describe turns that into a
 * RunningApplication; the list of applications starts from clientWindows instead. The
 * LinuxWorkspace methods that talk to X share one display under displayLock_, while
 * runningApplications opens a connection of its own for each call. X reports errors late, so an
 * XSync has to come before the error trap is asked or ends. The screen lock is asked over D-Bus
 * and needs neither the display nor its lock.
 */
#include "TarvishCore/Platform/Linux/LinuxWorkspace.h"

#include "TarvishCore/Platform/Linux/SessionBus.h"
#include "TarvishCore/Platform/Linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvish {

namespace {

// Bounds each service asked, not the whole question: isScreenLocked may ask two, so it can wait 2
// x 250 = 500 ms for replies.
constexpr int screenSaverTimeoutMilliseconds = 250;
constexpr int maximumClientSearch = 200; // windows looked at below a window manager's frame

// The True makes XInternAtom look a name up without creating it; a name nobody has used yet gives
// atom 0.
std::optional<std::string> textProperty(Display* display, Window window, const char* name, Atom type) {
    return X11Windows::textProperty(display, window, XInternAtom(display, name, True), type);
}

std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name, Atom type) {
    return X11Windows::cardinalProperty(display, window, XInternAtom(display, name, True), type);
}

// WM_NAME of type STRING is Latin-1.
std::string utf8FromLatin1(const std::string& latin1) {
    // Latin-1 bytes are the code points U+0000 to U+00FF, so one or two UTF-8 bytes hold each. The
    // loop variable must be unsigned, or bytes from 0x80 up would compare as negative.
    std::string utf8;
    for (unsigned char byte : latin1) {
        if (byte < 0x80) {
            utf8 += static_cast<char>(byte);
        } else {
            // The top two bits go into the lead byte and the low six into the next: 0xE9 (é) gives
            // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

bool hasClass(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    // Xlib allocates both strings for the caller, so they are freed even though only their
    // presence matters here.
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// The application's own window at or around `window`: itself or an ancestor when it carries a
// WM_CLASS, else the first such window below it (a window manager's frame holds the client).
std::optional<Window> clientWindow(Display* display, Window window) {
    // The climb stops short of the root window, which belongs to no application.
    const Window root = DefaultRootWindow(display);
    for (std::optional<Window> current = window; current && *current != root;
         current = X11Windows::parent(display, *current))
        if (hasClass(display, *current)) return current;
    // Breadth first, so the window nearest to the frame wins over one nested deeper. Each step
    // costs round trips to the server, hence the bound on windows visited.
    std::vector<Window> pending{window};
    for (int visited = 0; !pending.empty() && visited < maximumClientSearch; ++visited) {
        Window current = pending.front();
        pending.erase(pending.begin());
        if (hasClass(display, current)) return current;
        auto below = X11Windows::children(display, current);
        pending.insert(pending.end(), below.begin(), below.end());
    }
    return std::nullopt;
}

// The service name doubles as the interface name. No value means that nobody answered, which the
// caller must keep apart from an answer of "not active".
std::optional<bool> screenSaverActive(GDBusConnection* bus, const char* service, const char* path) {
    GError* error = nullptr;
    // Without auto-start, asking does not launch a screen saver that is not running.
    GVariant* reply = g_dbus_connection_call_sync(bus, service, path, service, "GetActive", nullptr,
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  screenSaverTimeoutMilliseconds, nullptr, &error);
    // A failed call returns no reply, so only the error needs freeing.
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    gboolean active = FALSE;
    g_variant_get(reply, "(b)", &active);
    g_variant_unref(reply);
    return active != FALSE;
}

// The application of a client window: its class, the desktop file it names, its title and process.
RunningApplication describe(Display* display, Window window) {
    RunningApplication application;
    application.window = window;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        application.name = hint.res_class ? hint.res_class : "";
        // The class stands in as identifier until a desktop file name replaces it below.
        application.identifier = application.name;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // The first property with a non-empty value wins, so the GTK name goes before the KDE one.
    for (const char* desktopFile : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"})
        if (auto identifier = textProperty(display, window, desktopFile, utf8); identifier && !identifier->empty()) {
            application.identifier = identifier;
            break;
        }
    // An empty class is turned into no identifier at all, which is what runningApplications tests
    // for when it skips a window.
    if (application.identifier && application.identifier->empty()) application.identifier.reset();
    application.windowTitle = textProperty(display, window, "_NET_WM_NAME", utf8);
    if (!application.windowTitle)
        if (auto title = textProperty(display, window, "WM_NAME", XA_STRING)) application.windowTitle = utf8FromLatin1(*title);
    if (auto pid = cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL)) application.pid = static_cast<pid_t>(*pid);
    return application;
}

// The window manager's list of managed windows; without a window manager the root's mapped children.
std::vector<Window> clientWindows(Display* display) {
    const Window root = DefaultRootWindow(display);
    std::vector<Window> windows;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    // Xlib hands over format 32 data as an array of longs, even where a long has 64 bits, hence
    // the cast to unsigned long. The length of 4096 counts 32-bit units, so at most 4096 windows
    // are read.
    if (clientList != 0 &&
        XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &remaining,
                           &data) == Success &&
        data && type == XA_WINDOW && format == 32)
        windows.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    // Freed whatever the checks above said: data may be set although the type or format did not
    // match.
    if (data) XFree(data);
    if (!windows.empty()) return windows;
    for (Window child : X11Windows::children(display, root)) {
        // Unmapped windows are left out, and so are override-redirect ones such as menus and
        // tooltips, which a window manager would not manage either.
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable ||
            attributes.override_redirect)
            continue;
        if (auto client = clientWindow(display, child)) windows.push_back(*client);
    }
    return windows;
}

} // namespace

std::unique_ptr<Workspace> Workspace::system() { return std::make_unique<LinuxWorkspace>(); }

std::vector<RunningApplication> runningApplications() {
    auto display = X11Connection::open();
    if (!display) return {};
    // Windows may close while the list is walked; the trap keeps their errors from reaching Xlib's
    // default handler, which ends the process.
    X11Connection::ErrorTrap trap;
    std::vector<RunningApplication> applications;
    for (Window window : clientWindows(display.get())) {
        // A status area or a panel is no place to dictate into, nor to exclude.
        if (!X11Windows::isOrdinary(display.get(), window)) continue;
        RunningApplication application = describe(display.get(), window);
        if (!application.identifier) continue;
        // One entry per identifier: an application with three windows appears once, with the title
        // and process of the first window listed.
        const bool known = std::any_of(applications.begin(), applications.end(), [&](const RunningApplication& other) {
            return other.identifier == application.identifier;
        });
        if (!known) applications.push_back(std::move(application));
    }
    // Brings in errors still on their way while the trap is in place.
    XSync(display.get(), False);
    return applications;
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication() {
    const std::lock_guard guard(displayLock_);
    // A display that could not be opened stays null, so the next call tries again.
    if (!display_) display_ = X11Connection::open();
    if (!display_) return std::nullopt;
    Display* display = display_.get();
    // A window may vanish between two requests; its errors are ours to ignore.
    X11Connection::ErrorTrap trap;
    auto focus = X11Windows::focusedWindow(display);
    if (!focus) return std::nullopt;
    auto window = clientWindow(display, *focus);
    if (!window) return std::nullopt;

    RunningApplication application = describe(display, *window);
    // The sync must precede the question to the trap: only then have errors from the requests
    // above arrived. A window that vanished midway gives no application rather than a half-filled
    // one.
    XSync(display, False);
    if (trap.failed()) return std::nullopt;
    return application;
}

// Describes exactly the window given, without the search of clientWindow, so the caller has to
// pass the client window and not a frame around it.
std::optional<RunningApplication> LinuxWorkspace::applicationOfWindow(std::uint64_t window) {
    const std::lock_guard guard(displayLock_);
    if (!display_) display_ = X11Connection::open();
    if (!display_) return std::nullopt;
    Display* display = display_.get();
    X11Connection::ErrorTrap trap;
    RunningApplication application = describe(display, static_cast<Window>(window));
    XSync(display, False);
    if (trap.failed()) return std::nullopt;
    return application;
}

bool LinuxWorkspace::isScreenLocked() {
    GDBusConnection* bus = SessionBus::connection();
    if (!bus) return false;
    bool locked = false;
    // The first service that answers decides, even when it says "not active"; the second is asked
    // only if the first gave no answer. With no answer from either, the screen counts as unlocked.
    for (auto [service, path] : {std::pair{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                                 std::pair{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}}) {
        if (auto active = screenSaverActive(bus, service, path)) {
            locked = *active;
            break;
        }
    }
    // Gives back the reference obtained from SessionBus::connection.
    g_object_unref(bus);
    return locked;
}

bool LinuxWorkspace::isKeyboardGrabbed() {
    const std::lock_guard guard(displayLock_);
    if (!display_) display_ = X11Connection::open();
    if (!display_) return false;
    Display* display = display_.get();
    // AlreadyGrabbed and GrabFrozen both mean that another client is in the way. Other refusals,
    // such as GrabNotViewable, say nothing about a holder and count as not grabbed.
    const int result = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    // Sends the release now; left in Xlib's buffer, it would keep the keyboard taken until some
    // later request.
    XFlush(display);
    return result == AlreadyGrabbed || result == GrabFrozen;
}

} // namespace tarvish
