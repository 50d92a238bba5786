#include "TarvishCore/Platform/Linux/X11Connection.h"

#include "TarvishCore/Support/Log.h"

#include <X11/Xlib.h>

#include <fmt/format.h>

#include <mutex>
#include <set>

namespace tarvish::X11Connection {

namespace {

thread_local ErrorTrap* activeTrap = nullptr;

int onProtocolError(Display*, XErrorEvent* error) {
    if (activeTrap) {
        activeTrap->record(error->error_code);
        return 0;
    }
    Log::info(fmt::format("X11 error {} on request {}.{}", error->error_code, error->request_code,
                          error->minor_code));
    return 0;
}

std::mutex lostMutex;
std::set<Display*> lostDisplays;

// A lost connection (the X server went away) would end the whole process; our connections instead
// just stop working.
void onConnectionLost(Display* display, void*) {
    Log::info("X11 connection lost");
    std::lock_guard lock(lostMutex);
    lostDisplays.insert(display);
}

} // namespace

void Close::operator()(Display* display) const {
    {
        std::lock_guard lock(lostMutex);
        lostDisplays.erase(display);
    }
    XCloseDisplay(display);
}

bool isLost(Display* display) {
    std::lock_guard lock(lostMutex);
    return lostDisplays.contains(display);
}

DisplayPointer open() {
    // The handler is process-wide in Xlib; it is set once, before the first connection of ours.
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(onProtocolError); });
    DisplayPointer display(XOpenDisplay(nullptr));
    if (display) XSetIOErrorExitHandler(display.get(), onConnectionLost, nullptr);
    return display;
}

ErrorTrap::ErrorTrap() : outer_(activeTrap) { activeTrap = this; }

ErrorTrap::~ErrorTrap() { activeTrap = outer_; }

void ErrorTrap::record(int errorCode) {
    if (errorCode_ == 0) errorCode_ = errorCode;
}

} // namespace tarvish::X11Connection
