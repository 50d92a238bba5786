#include "TarvishCore/Platform/Linux/X11Connection.h"

#include "TarvishCore/Support/Log.h"

#include <X11/Xlib.h>

#include <fmt/format.h>

#include <mutex>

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

} // namespace

void Close::operator()(Display* display) const { XCloseDisplay(display); }

DisplayPointer open() {
    // The handler is process-wide in Xlib; it is set once, before the first connection of ours.
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(onProtocolError); });
    return DisplayPointer(XOpenDisplay(nullptr));
}

ErrorTrap::ErrorTrap() : outer_(activeTrap) { activeTrap = this; }

ErrorTrap::~ErrorTrap() { activeTrap = outer_; }

void ErrorTrap::record(int errorCode) {
    if (errorCode_ == 0) errorCode_ = errorCode;
}

} // namespace tarvish::X11Connection
