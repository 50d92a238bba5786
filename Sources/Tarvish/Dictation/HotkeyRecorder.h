#pragma once

#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Storage/TarvishSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarvish {

// The settings control that records a new dictation key from the keyboard: a modifier key pressed and
// released alone, or a key together with control, option or command. While it records, the global
// hotkey monitor is suspended so that the current key does not start a dictation, and every key
// event goes to the recorder. Headless; the view (HotkeyRecorderView) only binds. Main thread only.
class HotkeyRecorder {
public:
    struct Hooks {
        std::function<const TarvishSettings&()> settings;
        std::function<void(const TarvishSettings&)> setSettings; // saves and applies
        std::function<void(bool)> setHotkeySuspended;            // may be empty
        std::function<void()> onChanged;                         // after the key changed; may be empty
    };

    explicit HotkeyRecorder(Hooks hooks);
    // Leaving the page while recording gives the monitor back.
    ~HotkeyRecorder();

    bool recording() const { return recording_; }
    const std::optional<std::string>& hint() const { return hint_; }
    // The key cap's text: the recorded key, else the preset trigger's.
    std::string currentLabel() const;
    // "Restore default" is offered only when a recorded key replaces the preset trigger.
    bool offersRestore() const;

    void start();
    void stop();
    // A key went down while recording, with the modifier flags held (event flag bits).
    void keyDown(std::uint16_t keyCode, std::uint64_t flags);
    // A modifier key went down or up; `flags` are those held after the event.
    void flagsChanged(std::uint16_t keyCode, std::uint64_t flags);
    // Back to the platform's default trigger, without a recorded key.
    void restoreDefault();

    // The flag of a modifier key, fn included; 0 for other keys.
    static std::uint64_t flagOf(std::uint16_t keyCode);
    static constexpr std::uint64_t fnFlag = 0x800000;
    static constexpr std::uint16_t escape = 53;

private:
    void store(const Hotkey& hotkey);

    Hooks hooks_;
    bool recording_ = false;
    std::optional<std::string> hint_;
    std::optional<std::uint16_t> pendingModifier_; // 0: two modifiers went down together
    bool sawKey_ = false;
};

} // namespace tarvish
