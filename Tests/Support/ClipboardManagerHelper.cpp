// corvane-test-clipboard-manager: reads the text of every new clipboard owner at once, as clipboard
// managers do, so that the desktop tests meet one. Prints "ready" once it watches, then one line per
// text read ("read" and its length in bytes). Runs until killed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    int fixesEvents = 0, fixesErrors = 0;
    if (!display || !XFixesQueryExtension(display, &fixesEvents, &fixesErrors)) return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom copy = XInternAtom(display, "CORVANE_TEST_MANAGER_COPY", False);
    XFixesSelectSelectionInput(display, window, clipboard, XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == fixesEvents + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.owner != None && notify.owner != window)
                XConvertSelection(display, clipboard, utf8, copy, window, notify.selection_timestamp);
        } else if (event.type == SelectionNotify && event.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, copy, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                               &remaining, &data);
            if (data) XFree(data);
            std::printf("read %lu\n", items);
            std::fflush(stdout);
        }
    }
}
