#pragma once

#include <memory>

namespace tarvish {

// Synthetic keystrokes into the focused application.
class KeySynthesizer {
public:
    // The paste keys of applications.
    enum class Shortcut {
        paste,         // Ctrl+V
        controlShiftV, // Ctrl+Shift+V, in most terminals
        shiftInsert,   // Shift+Insert, in terminals of the X11 tradition
    };

    virtual ~KeySynthesizer() = default;

    // Whether keystrokes can be synthesised at all.
    virtual bool isAvailable() = 0;
    // Presses and releases the shortcut, with the key that types "v" (or Insert) in the current
    // keyboard map. False when its key events did not all reach the display server.
    virtual bool send(Shortcut shortcut) = 0;

    // The platform's keyboard: XTest on the X display.
    static std::unique_ptr<KeySynthesizer> system();
};

} // namespace tarvish
