/*
 * Turns key events into a new hotkey and writes it to the settings through the hooks. start opens
 * a recording; keyDown settles a combination and flagsChanged a lone modifier, which can be
 * accepted only on release because a key may still follow it. Both end in store, which closes the
 * recording.
 */
#include "Tarvish/Dictation/HotkeyRecorder.h"

#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

HotkeyRecorder::HotkeyRecorder(Hooks hooks) : hooks_(std::move(hooks)) {}

HotkeyRecorder::~HotkeyRecorder() {
    // Only an open recording is closed, so that destroying an idle recorder does not lift a
    // suspension it did not ask for.
    if (recording_) stop();
}

std::string HotkeyRecorder::currentLabel() const { return hooks_.settings().hotkey().label(); }

bool HotkeyRecorder::offersRestore() const { return hooks_.settings().customHotkey.has_value(); }

std::uint64_t HotkeyRecorder::flagOf(std::uint16_t keyCode) {
    switch (keyCode) {
    case 54:
    case 55: return Hotkey::command;
    case 56:
    case 60: return Hotkey::shift;
    case 58:
    case 61: return Hotkey::option;
    case 59:
    case 62: return Hotkey::control;
    case 63: return fnFlag;
    default: return 0;
    }
}

void HotkeyRecorder::start() {
    hint_.reset();
    recording_ = true;
    pendingModifier_.reset();
    sawKey_ = false;
    if (hooks_.setHotkeySuspended) hooks_.setHotkeySuspended(true);
}

void HotkeyRecorder::stop() {
    recording_ = false;
    if (hooks_.setHotkeySuspended) hooks_.setHotkeySuspended(false);
}

void HotkeyRecorder::keyDown(std::uint16_t keyCode, std::uint64_t flags) {
    if (!recording_) return;
    // Set even for a key that is then refused, so releasing its modifier afterwards does not
    // record that modifier alone.
    sawKey_ = true;
    const std::uint64_t modifiers = flags & Hotkey::modifierMask;
    if (keyCode == escape && modifiers == 0) {
        stop();
        return;
    }
    const Hotkey candidate{keyCode, modifiers};
    if (!candidate.isValid()) {
        hint_ = L10n::tr("组合键需要带 %@、%@ 或 %@，或者只按一个修饰键", Hotkey::modifierName(Hotkey::control),
                         Hotkey::modifierName(Hotkey::option), Hotkey::modifierName(Hotkey::command));
        return;
    }
    store(candidate);
}

void HotkeyRecorder::flagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    if (!recording_ || !Hotkey::modifierKeys().contains(keyCode)) return;
    const std::uint64_t held = flags & (Hotkey::modifierMask | fnFlag);
    if (held != 0 && (held & flagOf(keyCode)) != 0) {
        // The optional holding 0 still counts as set, so a third modifier leaves it at 0. With
        // option (58) then shift (56) it goes 58, 0, and neither release matches; it empties when
        // no modifier is held.
        pendingModifier_ = pendingModifier_ ? 0 : keyCode;
        sawKey_ = false;
        return;
    }
    if (pendingModifier_ == keyCode && !sawKey_) {
        store(Hotkey{keyCode, 0});
        return;
    }
    if (held == 0) pendingModifier_.reset();
}

void HotkeyRecorder::store(const Hotkey& hotkey) {
    TarvishSettings settings = hooks_.settings();
    settings.customHotkey = hotkey;
    // Saved before stop resumes the monitor, so the monitor does not come back with the old key.
    // onChanged runs last and finds the recording closed.
    hooks_.setSettings(settings);
    stop();
    if (hooks_.onChanged) hooks_.onChanged();
}

void HotkeyRecorder::restoreDefault() {
    TarvishSettings settings = hooks_.settings();
    settings.customHotkey.reset();
    hooks_.setSettings(settings);
    settings.trigger = TarvishSettings{}.trigger;
    hooks_.setSettings(settings);
    if (hooks_.onChanged) hooks_.onChanged();
}

} // namespace tarvish
