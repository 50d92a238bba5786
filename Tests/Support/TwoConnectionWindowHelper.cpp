// corvane-test-two-connection-window: a window (or, with "--windows 2", two windows) of one process
// that pastes the way some toolkits' clipboards do: its windows take the keys on one X connection, and
// it reads the clipboard through a second connection with a window of its own. At Ctrl+V (or
// Shift+Insert) it reads the clipboard's UTF8_STRING and prints "pasted <text>". The command
// "focus <n>" on its standard input gives the nth window the focus (through the window manager when
// one runs) and prints "focused". Prints "ready" once its windows are shown. Runs until its input ends.

#include "Support/WindowActivation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Waits on `display` for an event that `wanted` accepts, within `seconds`.
template <typename Wanted>
bool awaitEvent(Display* display, XEvent& event, Wanted wanted, int seconds) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (wanted(event)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return false;
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        poll(&watched, 1, static_cast<int>(left));
    }
}

// The clipboard's text, read on the reading connection.
std::string readClipboard(Display* reader, Window window) {
    const Atom clipboard = XInternAtom(reader, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(reader, "UTF8_STRING", False);
    const Atom property = XInternAtom(reader, "CORVANE_TEST_PASTE", False);
    XConvertSelection(reader, clipboard, utf8, property, window, CurrentTime);
    XFlush(reader);
    XEvent event;
    if (!awaitEvent(reader, event, [](const XEvent& candidate) { return candidate.type == SelectionNotify; }, 5) ||
        event.xselection.property == None)
        return "";
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(reader, window, property, 0, 65536, True, AnyPropertyType, &type, &format, &items, &remaining,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return text;
}

bool isPasteKey(XKeyEvent& key) {
    const KeySym symbol = XLookupKeysym(&key, 0);
    return (symbol == XK_v && (key.state & ControlMask)) || (symbol == XK_Insert && (key.state & ShiftMask));
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 2 && std::strcmp(argv[1], "--windows") == 0 ? std::max(1, std::atoi(argv[2])) : 1;
    Display* display = XOpenDisplay(nullptr);
    Display* reader = XOpenDisplay(nullptr);
    if (!display || !reader) return 1;
    const Window readerWindow = XCreateSimpleWindow(reader, DefaultRootWindow(reader), 0, 0, 1, 1, 0, 0, 0);
    const long pid = getpid();
    std::vector<Window> windows;
    for (int index = 0; index < count; ++index) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40 * index, 40 * index, 320, 120,
                                                  0, 0, WhitePixel(display, DefaultScreen(display)));
        XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
        XClassHint hint{const_cast<char*>("corvane-test-two-connection-window"), const_cast<char*>("CorvaneTwoConnections")};
        XSetClassHint(display, window, &hint);
        const std::string title = "Two connections " + std::to_string(index + 1);
        XStoreName(display, window, title.c_str());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display, window);
        XEvent event;
        if (!awaitEvent(display, event, [window](const XEvent& candidate) {
                return candidate.type == MapNotify && candidate.xmap.window == window;
            }, 5))
            return 1;
        windows.push_back(window);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string input;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress && isPasteKey(event.xkey)) {
                std::printf("pasted %s\n", readClipboard(reader, readerWindow).c_str());
                std::fflush(stdout);
            }
        }
        pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) continue;
        if (!(watched[1].revents & (POLLIN | POLLHUP))) continue;
        char chunk[256];
        const ssize_t read = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (read <= 0) return 0;
        input.append(chunk, static_cast<size_t>(read));
        for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
            const std::string line = input.substr(0, end);
            if (line.rfind("focus ", 0) != 0) continue;
            const int which = std::atoi(line.c_str() + 6);
            if (which < 1 || which > count) continue;
            tarvish::testing::activateWindow(display, windows[static_cast<size_t>(which - 1)]);
            XSync(display, False);
            std::printf("focused\n");
            std::fflush(stdout);
        }
    }
}
