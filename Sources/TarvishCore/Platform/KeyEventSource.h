#pragma once

#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Support/Executor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarvish {

// One press or release of a key, as the keyboard reported it. Nothing is derived yet: a key held down
// may report further presses, and a release may arrive twice.
struct RawKeyEvent {
    int hardwareCode = 0;                 // the key's code on this keyboard (an X11 key code)
    std::optional<std::uint16_t> keyCode; // its virtual key code, when a hotkey can name the key
    bool pressed = false;
    std::chrono::nanoseconds time{};      // the keyboard's clock (the X server's time)
};

// Every key press and release of the login session, whichever application has the focus.
class KeyEventSource {
public:
    using Handler = std::function<void(const RawKeyEvent&)>;

    virtual ~KeyEventSource() = default;

    // Stops first, then delivers every event to `handler` on the main thread until `stop()`. False
    // when the session's keyboard cannot be watched; nothing is delivered then.
    virtual bool start(Handler handler) = 0;
    // Nothing is delivered after it returns, not even events that were already on their way.
    virtual void stop() = 0;
    // While started, presses and releases of this key with exactly its modifiers (an extra shift
    // included, when the key has none) no longer reach the focused application; the handler still
    // gets them. Nothing: every key reaches the application.
    virtual void setSwallowed(std::optional<Hotkey> combination) = 0;

    // The platform's keyboard: XInput2 raw key events of the X display.
    static std::unique_ptr<KeyEventSource> system(MainThreadExecutor& mainThread);
};

} // namespace tarvish
