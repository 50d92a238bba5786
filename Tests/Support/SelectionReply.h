#pragma once

// For the test programs that own an X11 selection: the answer to a request for one of its targets.

#include <X11/Xlib.h>

namespace tarvish::testing {

// Tells the requestor where the conversion it asked for lies: in `property` of its window, or nowhere
// (None) when it is refused.
inline void replyToConversion(Display* display, const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = property;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

} // namespace tarvish::testing
