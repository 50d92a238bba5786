// corvane-test-clipboard-owner: holds the clipboard with a text in a few formats, for the tests and
// benchmarks to meet owners that answer late or not at all. Answers every request; with "--lists-only",
// answers the request for its formats (TARGETS) and leaves every request for one of them unanswered;
// with "--answers-after MS", answers each request that long after it came, as a busy or remote owner
// does; with "--formats N", offers N formats (the text's three, then "application/x-corvane-test-4"
// and so on), as a rich copy of an office suite does; with "--ignores TARGET", lists TARGET first and
// leaves every request for it unanswered, as an owner that hangs on one conversion; with "--waits-for-go", prints "asked" at the
// first request for its formats (a clipboard manager asks for the text alone) and answers it once a
// line comes on its standard input, so that a test acts while a paste reads the user's clipboard.
// Prints "ready" once it holds the clipboard. Runs until killed (or stopped with SIGSTOP, the other
// owner that does not answer).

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
    bool listsOnly = false;
    bool waitsForGo = false;
    std::chrono::milliseconds delay(0);
    int formatCount = 3;
    std::string ignored;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        const bool valued = index + 1 < argc;
        if (option == "--lists-only") listsOnly = true;
        else if (option == "--waits-for-go") waitsForGo = true;
        else if (option == "--answers-after" && valued) delay = std::chrono::milliseconds(std::atoi(argv[++index]));
        else if (option == "--formats" && valued) formatCount = std::max(3, std::atoi(argv[++index]));
        else if (option == "--ignores" && valued) ignored = argv[++index];
        else return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    std::vector<Atom> formats = {XInternAtom(display, "UTF8_STRING", False), XInternAtom(display, "text/plain", False),
                                 XInternAtom(display, "text/html", False)};
    for (int number = 4; number <= formatCount; ++number)
        formats.push_back(XInternAtom(display, ("application/x-corvane-test-" + std::to_string(number)).c_str(), False));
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
        if (!ignored.empty() && request.target == XInternAtom(display, ignored.c_str(), False)) continue;
        std::this_thread::sleep_for(delay);
        const Atom property = request.property == None ? request.target : request.property;
        Atom answer = property;
        if (listing) {
            std::vector<long> listed = {static_cast<long>(targets)};
            if (!ignored.empty()) listed.push_back(static_cast<long>(XInternAtom(display, ignored.c_str(), False)));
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
