#pragma once

#include "TarvishCore/Platform/KeyEventSource.h"
#include "TarvishCore/Storage/Hotkey.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace tarvish {

// Turns presses of the dictation key anywhere in the session into the dictation controller's events.
// The key is a modifier key alone or a key with modifiers; both end in one press/release logic that
// decides from the press time, the release time and the two tap settings. The left and right keys of
// a modifier are told apart, and a release that arrives twice counts once. Main thread only.
class HotkeyMonitor {
public:
    enum class Event { begin, finish, cancel, handsFree, command };

    explicit HotkeyMonitor(KeyEventSource& keyboard);
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    // Stops first; false when the keyboard cannot be watched (nothing is delivered then). May be
    // called again at any time.
    bool start();
    void stop();

    const Hotkey& hotkey() const { return hotkey_; }
    void setHotkey(const Hotkey& hotkey);
    // While suspended every key is ignored and reaches the focused application.
    bool suspended() const { return suspended_; }
    void setSuspended(bool suspended);

    bool doubleTapHandsFree = true; // a second short tap soon after a cancelled one: hands-free
    bool tapToToggle = true;        // every short tap: hands-free
    bool isDictating = false;       // written by the controller; enables Escape
    std::function<void(Event)> onEvent;
    std::function<void(bool pressed)> onTriggerState; // every press and release of the trigger

    // While testing, presses and releases of the trigger are reported (onTriggerState) and start
    // nothing: the user is finding the key. Either way the next press starts afresh.
    bool testing() const { return testing_; }
    void setTesting(bool testing);
    // A dictation began hands-free without the key (from the status panel): the next tap finishes it
    // whatever the tap settings, as it finishes one begun by a tap.
    void enterHandsFree();
    // The controller ended the dictation: no trigger held, no hands-free mode, no Escape.
    void forceIdle();

    bool isDown() const { return down_; }
    bool isHandsFree() const { return handsFree_; }

private:
    using Time = std::chrono::nanoseconds; // on the keyboard's clock
    enum class Kind { keyDown, keyUp, flagsChanged };
    struct KeyEvent {
        Kind kind;
        std::optional<std::uint16_t> keyCode; // nothing for a key no hotkey can name
        bool keyIsDown;                       // the event's own key is held after it
        std::uint64_t flags;                  // the modifiers held after it
        bool autoRepeat;
    };

    void receive(const RawKeyEvent& raw);
    std::optional<KeyEvent> interpret(const RawKeyEvent& raw);
    std::uint64_t heldFlags() const;
    void handle(const KeyEvent& event);
    void handleModifierOnly(const KeyEvent& event);
    void handleCombination(const KeyEvent& event);
    bool matchesModifiers(std::uint64_t flags) const;
    void pressOrRelease(bool pressed, std::uint64_t flags);
    void noteOtherKey();
    void emit(Event event);
    void updateSwallowed();

    KeyEventSource& keyboard_;
    bool started_ = false;
    Hotkey hotkey_ = Hotkey::fn;
    bool suspended_ = false;
    bool testing_ = false;
    bool down_ = false;
    Time eventTime_{0};
    Time downAt_ = std::chrono::seconds(-1000);
    Time lastTapUp_ = std::chrono::seconds(-1000); // release of the latest short tap that cancelled
    bool handsFree_ = false;
    bool otherKeyWhileDown_ = false;
    std::map<int, std::optional<std::uint16_t>> heldKeys_; // hardware code -> virtual key code
};

} // namespace tarvish
