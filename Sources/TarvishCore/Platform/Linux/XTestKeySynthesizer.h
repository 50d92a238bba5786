#pragma once

#include "TarvishCore/Platform/KeySynthesizer.h"
#include "TarvishCore/Platform/Linux/X11Connection.h"
#include "TarvishCore/Platform/Linux/XkbKeyboardMap.h"
#include "TarvishCore/Support/SerialQueue.h"
#include "TarvishCore/Support/StartGate.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace tarvish {

// Key events through the XTest extension of the X display, over a connection and a thread of their
// own. The V key is the key that types "v" in the keyboard map and group the server has at the time
// of the send (else one that types it in another group, else the V position of the PC keyboard), and
// the Insert key likewise; a Ctrl+V on a keyboard that has no key for "v" is Shift+Insert. Each call waits for the display at most `displayBound`: a send that has
// not begun its keys by then never sends them, and one that has is seen through, as its keys reach
// the display.
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    static constexpr std::chrono::milliseconds displayBound{1000};

    bool isAvailable() override;
    bool send(Shortcut shortcut) override;
    Shortcut pressedFor(Shortcut shortcut) const override;

private:
    // On the keys' thread:
    bool connect();
    bool sendNow(Shortcut shortcut, StartGate& keys);
    // Runs `work` on the keys' thread and returns its answer; false when it has not answered within
    // `displayBound` and had not started what the display sees (`work` calls `start()` on the gate
    // right before, and does nothing more when that is false).
    bool onKeysThread(std::function<bool(StartGate&)> work);

    X11Connection::DisplayPointer display_; // the keys' thread's alone, and so is the map
    XkbKeyboardMap keyboard_;
    std::atomic<bool> typesV_{true}; // as the last send found the keyboard
    SerialQueue thread_{"corvane.keys"};
};

} // namespace tarvish
