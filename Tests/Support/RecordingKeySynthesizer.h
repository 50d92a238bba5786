#pragma once

#include "TarvishCore/Platform/KeySynthesizer.h"

#include <functional>
#include <vector>

namespace tarvish::testing {

// Records the shortcuts sent; `onSend` plays the focused application's answer to one.
class RecordingKeySynthesizer final : public KeySynthesizer {
public:
    bool isAvailable() override { return available; }
    bool send(Shortcut shortcut) override {
        sent.push_back(shortcut);
        if (delivers && onSend) onSend(shortcut);
        return delivers;
    }
    Shortcut pressedFor(Shortcut shortcut) const override {
        return shortcut == Shortcut::paste && !typesV ? Shortcut::shiftInsert : shortcut;
    }

    bool available = true;
    bool delivers = true;
    bool typesV = true; // false plays a keyboard with no key for "v"
    std::function<void(Shortcut)> onSend;
    std::vector<Shortcut> sent;
};

} // namespace tarvish::testing
