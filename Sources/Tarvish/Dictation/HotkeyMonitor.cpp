/*
 * Raw keyboard events pass through receive, which turns them into key events with interpret and
 * hands them to the handler for the kind of hotkey in use. Both handlers report the trigger to
 * pressOrRelease, where down_, handsFree_ and the stored times decide which event is emitted.
 * Times come from the events themselves, not from a clock read here. State is written before an
 * event is emitted, so a callback that calls back into the monitor is not overwritten afterwards.
 */
#include "Tarvish/Dictation/HotkeyMonitor.h"

#include "TarvishCore/Support/Log.h"


namespace tarvish {

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t escapeKey = 53;
constexpr std::uint64_t fnFlag = 0x800000;
constexpr auto holdThreshold = 250ms;     // a release this long after the press finishes
constexpr auto doubleTapWindow = 400ms;   // between the releases of two short taps
constexpr auto otherKeyWindow = 500ms;    // a key pressed this soon after the trigger cancels

bool isShiftKey(std::uint16_t keyCode) { return keyCode == 56 || keyCode == 60; }

// The flag each of the nine modifier keys sets while it is held; 0 for other keys.
std::uint64_t flagOf(std::uint16_t keyCode) {
    switch (keyCode) {
    case 54: case 55: return Hotkey::command;
    case 56: case 60: return Hotkey::shift;
    case 58: case 61: return Hotkey::option;
    case 59: case 62: return Hotkey::control;
    case 63: return fnFlag;
    default: return 0;
    }
}

bool isModifierKey(std::uint16_t keyCode) { return flagOf(keyCode) != 0; }


} // namespace

HotkeyMonitor::HotkeyMonitor(KeyEventSource& keyboard) : keyboard_(keyboard) {}

HotkeyMonitor::~HotkeyMonitor() { stop(); }

bool HotkeyMonitor::start() {
    stop();
    // Releases that happened while the monitor was stopped were not seen; a key left in the map
    // would make its next press look like a repeat.
    heldKeys_.clear();
    if (!keyboard_.start([this](const RawKeyEvent& raw) { receive(raw); })) return false;
    // Set before updateSwallowed, which does nothing until the monitor has started.
    started_ = true;
    updateSwallowed();
    return true;
}

void HotkeyMonitor::stop() {
    if (!started_) return;
    keyboard_.stop();
    started_ = false;
}

void HotkeyMonitor::setHotkey(const Hotkey& hotkey) {
    hotkey_ = hotkey;
    updateSwallowed();
}

void HotkeyMonitor::setSuspended(bool suspended) {
    suspended_ = suspended;
    updateSwallowed();
}

void HotkeyMonitor::setTesting(bool testing) {
    testing_ = testing;
    handsFree_ = false;
}

// Clearing down_ means that the release of a trigger still held is ignored and does not finish the
// new dictation.
void HotkeyMonitor::enterHandsFree() {
    handsFree_ = true;
    down_ = false;
}

void HotkeyMonitor::forceIdle() {
    isDictating = false;
    handsFree_ = false;
    down_ = false;
}

void HotkeyMonitor::updateSwallowed() {
    if (!started_) return;
    // A lone modifier is not swallowed, so it keeps working as a modifier in other applications.
    // Passing nothing lifts an earlier swallow.
    const bool swallows = !suspended_ && !hotkey_.isModifierOnly();
    keyboard_.setSwallowed(swallows ? std::optional<Hotkey>(hotkey_) : std::nullopt);
}

void HotkeyMonitor::receive(const RawKeyEvent& raw) {
    // Interpreted even while suspended, so that heldKeys_ follows the keyboard and the flags are
    // right once the monitor resumes.
    auto event = interpret(raw);
    eventTime_ = raw.time;
    if (!event || suspended_) return;
    handle(*event);
}

// Modifier keys report flag changes; a press of a key already held is an auto-repeat; a release of a
// key that is not held was already seen.
std::optional<HotkeyMonitor::KeyEvent> HotkeyMonitor::interpret(const RawKeyEvent& raw) {
    const bool isModifier = raw.keyCode && isModifierKey(*raw.keyCode);
    const bool wasHeld = heldKeys_.contains(raw.hardwareCode);
    if (raw.pressed) {
        if (wasHeld) {
            if (isModifier) return std::nullopt;
            return KeyEvent{Kind::keyDown, raw.keyCode, true, heldFlags(), true};
        }
        // Keyed by hardware code, so keys without a virtual key code are tracked as well. The map
        // changes before heldFlags is read, which makes the flags describe the state after the
        // event.
        heldKeys_.emplace(raw.hardwareCode, raw.keyCode);
    } else {
        if (!wasHeld) return std::nullopt;
        heldKeys_.erase(raw.hardwareCode);
    }
    const Kind kind = isModifier ? Kind::flagsChanged : raw.pressed ? Kind::keyDown : Kind::keyUp;
    return KeyEvent{kind, raw.keyCode, raw.pressed, heldFlags(), false};
}

std::uint64_t HotkeyMonitor::heldFlags() const {
    std::uint64_t flags = 0;
    // Rebuilt from the keys held, so letting go of the left shift while the right one is down
    // keeps the shift flag.
    for (const auto& [hardwareCode, keyCode] : heldKeys_)
        if (keyCode) flags |= flagOf(*keyCode);
    return flags;
}

void HotkeyMonitor::handle(const KeyEvent& event) {
    if (hotkey_.isModifierOnly())
        handleModifierOnly(event);
    else
        handleCombination(event);
}

void HotkeyMonitor::handleModifierOnly(const KeyEvent& event) {
    if (event.kind == Kind::flagsChanged) {
        // Compared by key code and not by flag, which tells the left key of a modifier from the
        // right one.
        if (event.keyCode == hotkey_.keyCode) {
            pressOrRelease(event.keyIsDown, event.flags);
        } else if (down_) {
            // The code can be read without a check, since interpret reports flagsChanged only for
            // keys that have one. A shift already held when the trigger goes down is handled in
            // pressOrRelease instead.
            if (isShiftKey(*event.keyCode)) {
                // Either shift, when the key is no shift itself: a shift key holds shift already.
                if (event.keyIsDown && hotkey_.takesShiftForCommand()) emit(Event::command);
            } else {
                noteOtherKey();
            }
        }
        return;
    }
    if (event.kind != Kind::keyDown) return;
    if (event.keyCode == escapeKey && isDictating) {
        // Escape still reaches the focused application.
        handsFree_ = false;
        down_ = false;
        emit(Event::cancel);
    } else if (down_) {
        noteOtherKey();
    }
}

void HotkeyMonitor::handleCombination(const KeyEvent& event) {
    if (event.keyCode == hotkey_.keyCode) {
        // The release counts whatever modifiers are held, so with control and a letter as the
        // hotkey, letting go of control first still ends the press properly.
        if (event.kind == Kind::keyUp && down_) {
            pressOrRelease(false, event.flags);
            return;
        }
        // Once the trigger is down its repeats are taken here even if the modifiers have been let
        // go. They are dropped without a second report.
        if (event.kind == Kind::keyDown && (down_ || matchesModifiers(event.flags))) {
            if (!event.autoRepeat) pressOrRelease(true, event.flags);
            return;
        }
    }
    if (event.kind == Kind::keyDown && event.keyCode == escapeKey && isDictating) {
        handsFree_ = false;
        down_ = false;
        emit(Event::cancel);
    }
}

// Exactly the hotkey's command, option, control and shift; an extra shift is ignored when the hotkey
// has none.
bool HotkeyMonitor::matchesModifiers(std::uint64_t flags) const {
    std::uint64_t held = flags & Hotkey::modifierMask;
    if (!(hotkey_.modifiers & Hotkey::shift)) held &= ~Hotkey::shift;
    return held == hotkey_.modifiers;
}

void HotkeyMonitor::pressOrRelease(bool pressed, std::uint64_t flags) {
    Log::info(pressed ? "trigger down" : "trigger up");
    if (onTriggerState) onTriggerState(pressed);
    // down_ is kept up to date while testing because handleCombination passes on a release only
    // when it is set.
    if (testing_) {
        down_ = pressed;
        return;
    }
    if (pressed) {
        if (down_) return;
        down_ = true;
        downAt_ = eventTime_;
        otherKeyWhileDown_ = false;
        if (handsFree_) return; // a press in hands-free mode only arms the release
        emit(Event::begin);
        // Follows begin, so the controller has a dictation to turn into a command.
        if ((flags & Hotkey::shift) && hotkey_.takesShiftForCommand()) emit(Event::command);
        return;
    }
    if (!down_) return;
    down_ = false;
    // A release in hands-free mode finishes, however long the press was and whatever other keys
    // were used.
    if (handsFree_) {
        handsFree_ = false;
        emit(Event::finish);
    } else if (otherKeyWhileDown_) {
        emit(Event::cancel);
    } else if (eventTime_ - downAt_ >= holdThreshold) {
        emit(Event::finish);
    } else if (tapToToggle) {
        handsFree_ = true;
        emit(Event::handsFree);
    } else if (doubleTapHandsFree && eventTime_ - lastTapUp_ < doubleTapWindow) {
        handsFree_ = true;
        lastTapUp_ = std::chrono::seconds(-1000);
        emit(Event::handsFree);
    } else {
        lastTapUp_ = eventTime_;
        emit(Event::cancel);
    }
}

void HotkeyMonitor::noteOtherKey() {
    // Only marks the press; the cancel is emitted on release. Another key 499 ms after the press
    // marks it and one at 500 ms does not, so a long dictation survives later typing.
    if (eventTime_ - downAt_ < otherKeyWindow) otherKeyWhileDown_ = true;
}

void HotkeyMonitor::emit(Event event) {
    if (onEvent) onEvent(event);
}

} // namespace tarvish
