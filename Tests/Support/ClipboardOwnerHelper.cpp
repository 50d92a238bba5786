// corvane-test-clipboard-owner: holds the clipboard with a text in a few formats, for the tests and
// benchmarks to meet owners that answer late or not at all. Answers every request; with "--lists-only",
// answers the request for its formats (TARGETS) and leaves every request for one of them unanswered;
// with "--answers-after MS", answers each request that long after it came, as a busy or remote owner
// does; with "--waits-for-go", prints "asked" at the first request for its formats (a clipboard manager
// asks for the text alone) and answers it once a line comes on its standard input, so that a test acts
// while a paste reads the user's clipboard. Prints "ready" once it holds the clipboard. Runs until
// killed (or stopped with SIGSTOP, the other owner that does not answer).

#include "Support/SelectionReply.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const bool listsOnly = argc > 1 && std::strcmp(argv[1], "--lists-only") == 0;
    bool waitsForGo = argc > 1 && std::strcmp(argv[1], "--waits-for-go") == 0;
    const bool late = argc > 2 && std::strcmp(argv[1], "--answers-after") == 0;
    const std::chrono::milliseconds delay(late ? std::atoi(argv[2]) : 0);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const std::vector<Atom> formats = {XInternAtom(display, "UTF8_STRING", False),
                                       XInternAtom(display, "text/plain", False),
                                       XInternAtom(display, "text/html", False)};
    const std::string text = "copied by the owner";
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest) continue;
        if (waitsForGo && event.xselectionrequest.target == targets) {
            waitsForGo = false;
            std::printf("asked\n");
            std::fflush(stdout);
            char go[16];
            if (!std::fgets(go, sizeof go, stdin)) return 0;
        }
        const XSelectionRequestEvent& request = event.xselectionrequest;
        const bool listing = request.target == targets;
        if (listsOnly && !listing) continue;
        std::this_thread::sleep_for(delay);
        const Atom property = request.property == None ? request.target : request.property;
        Atom answer = property;
        if (listing) {
            std::vector<long> listed = {static_cast<long>(targets)};
            for (Atom format : formats) listed.push_back(static_cast<long>(format));
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(listed.data()), static_cast<int>(listed.size()));
        } else if (std::find(formats.begin(), formats.end(), request.target) != formats.end()) {
            XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else {
            answer = None;
        }
        tarvish::testing::replyToConversion(display, request, answer);
    }
}
