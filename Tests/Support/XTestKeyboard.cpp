/*
 * Sends key events through XTest over a display connection that the object opens and closes
 * itself.
 */
#include "Support/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tarvish::testing {

XTestKeyboard::XTestKeyboard() : display_(XOpenDisplay(nullptr)) {}

XTestKeyboard::~XTestKeyboard() {
    if (display_) XCloseDisplay(display_);
}

void XTestKeyboard::press(int keyCode) {
    XTestFakeKeyEvent(display_, keyCode, True, CurrentTime);
    // The event request may still sit in Xlib's buffer; XSync flushes it and waits for the server.
    XSync(display_, False);
}

void XTestKeyboard::release(int keyCode) {
    XTestFakeKeyEvent(display_, keyCode, False, CurrentTime);
    XSync(display_, False);
}

void XTestKeyboard::tap(int keyCode) {
    press(keyCode);
    release(keyCode);
}

} // namespace tarvish::testing
