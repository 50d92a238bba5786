#pragma once

#include "TarvishCore/Platform/KeySynthesizer.h"
#include "TarvishCore/Platform/Linux/X11Connection.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <chrono>
#include <functional>

namespace tarvish {

// Key events through the XTest extension of the X display, over a connection and a thread of their
// own. The V key is the key whose keyboard map holds "v" in any group, else the V position of the PC
// keyboard, and the Insert key likewise. Each call waits for the display at most `displayBound`: one
// not begun by then never begins, and keys that the display has not taken by then count as not
// delivered (the server may still take them later; it is the caller's text on the clipboard they paste).
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    static constexpr std::chrono::milliseconds displayBound{1000};

    bool isAvailable() override;
    bool send(Shortcut shortcut) override;

private:
    // On the keys' thread:
    bool connect();
    bool sendNow(Shortcut shortcut);
    // Runs `work` on the keys' thread; false when it has not answered within `displayBound`.
    bool onKeysThread(std::function<bool()> work);

    X11Connection::DisplayPointer display_; // the keys' thread's alone
    SerialQueue thread_{"corvane.keys"};
};

} // namespace tarvish
