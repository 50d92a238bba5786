#pragma once

#include <memory>

namespace tarvish {

// Synthetic keystrokes into the focused application.
class KeySynthesizer {
public:
    // The paste keys of applications.
    enum class Shortcut {
        paste,         // Ctrl+V, or Shift+Insert on a keyboard where no key types "v"
        controlShiftV, // Ctrl+Shift+V, in most terminals
        shiftInsert,   // Shift+Insert, in terminals of the X11 tradition
    };

    virtual ~KeySynthesizer() = default;

    // Whether keystrokes can be synthesised at all.
    virtual bool isAvailable() = 0;
    // Presses and releases the shortcut, with the key that types "v" (or Insert) in the current
    // keyboard map. False when its key events did not all reach the display server.
    virtual bool send(Shortcut shortcut) = 0;
    // The keys that `send` presses for `shortcut` on the keyboard as the last send found it, for naming
    // them to the user: Ctrl+V is Shift+Insert where no group of the keyboard types "v" (a Cyrillic,
    // Greek or Hebrew layout alone), as applications then bind nothing to Ctrl and the V key, and
    // Shift+Insert pastes the clipboard in the toolkits and browsers, in every layout. Any thread.
    virtual Shortcut pressedFor(Shortcut shortcut) const = 0;

    // The platform's keyboard: XTest on the X display.
    static std::unique_ptr<KeySynthesizer> system();
};

} // namespace tarvish
