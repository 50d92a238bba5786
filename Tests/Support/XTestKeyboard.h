#pragma once

#include <memory>

struct _XDisplay;
typedef struct _XDisplay Display;

namespace tarvish::testing {

// Presses and releases exact X11 key codes through the XTest extension of $DISPLAY, on a connection
// of its own; each call returns once the server has processed the event. In Xvfb's keymap: Control_L
// 37, Control_R 105, Alt_L 64, Alt_R 108, Shift_L 50, Escape 9, the letter d 40.
class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();

    bool isConnected() const { return display_ != nullptr; }
    void press(int keyCode);
    void release(int keyCode);
    void tap(int keyCode);

private:
    Display* display_;
};

} // namespace tarvish::testing
