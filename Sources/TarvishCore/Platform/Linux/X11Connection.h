#pragma once

#include <memory>

// Xlib's display connection, declared as Xlib declares it so that this header needs no X11 include.
struct _XDisplay;
typedef struct _XDisplay Display;

namespace tarvish::X11Connection {

// Connections of our own to the X server of $DISPLAY. Xlib's default reaction to a protocol error
// (a window that vanished, a key another client has grabbed) or to a lost connection is to end the
// process; every connection opened here instead logs the error, or hands it to the ErrorTrap active
// on the calling thread, and a lost connection just stops working.

struct Close {
    void operator()(Display* display) const;
};
using DisplayPointer = std::unique_ptr<Display, Close>;

// Nothing when there is no display to connect to.
DisplayPointer open();
// Whether the connection broke; nothing sent on it since has reached the server.
bool isLost(Display* display);

// Collects the protocol errors of the requests this thread makes while the trap lives, instead of
// logging them. Errors arrive with the server's replies: call XSync before asking.
class ErrorTrap {
public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    bool failed() const { return errorCode_ != 0; }
    // Called by the connections' error handler.
    void record(int errorCode);

private:
    ErrorTrap* outer_;
    int errorCode_ = 0;
};

} // namespace tarvish::X11Connection
