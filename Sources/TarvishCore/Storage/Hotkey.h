#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarvish {

// The global dictation key: a macOS virtual key code (the stored form on every platform) and the
// modifier keys that must be held with it.
struct Hotkey {
    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0; // modifier-flag bits; only those of `modifierMask` mean anything

    // A modifier key on its own (fn, or a left or right shift, control, option or command). The hotkey
    // monitor watches modifier-flag changes for these instead of key presses.
    bool isModifierOnly() const;
    // Shift held as the key goes down makes the dictation a command: for every key but shift itself,
    // and for no combination that holds shift already.
    bool takesShiftForCommand() const;
    // The short text shown to the user, naming keys as Linux keyboards print them: "Ctrl+Alt+Space",
    // "F5" or "右 Alt". Every text that names a key takes it from here or from `modifierName`.
    std::string label() const;
    // One of the four modifier flags as its keycap prints it, on either side: "Ctrl", "Alt", "Shift"
    // (option is Alt, command is Super); empty for anything else.
    static std::string modifierName(std::uint64_t modifier);
    // Whether the hotkey recorder accepts it: a modifier key alone, a function key, or any other key
    // together with control, option or command (shift alone is not enough).
    bool isValid() const;

    bool operator==(const Hotkey&) const = default;

    // {"keyCode": integer, "modifiers": integer}
    nlohmann::json toJSON() const;
    // Nothing when either key is missing or does not hold an integer in its field's range. Never throws.
    static std::optional<Hotkey> fromJSON(const nlohmann::json& json);

    // The device-independent modifier flags of a key event.
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t modifierMask = shift | control | option | command;

    static const Hotkey fn;
    static const Hotkey escape;

    // F1 to F20, in that order.
    static constexpr std::array<std::uint16_t, 20> functionKeys = {
        122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

    // The nine modifier keys and their labels. The labels are the untranslated interface texts except
    // "Fn", which every language shows as it is; `label()` translates them.
    static const std::map<std::uint16_t, std::string>& modifierKeys();
    // Display names of the named keys, letters, digits and function keys (81 entries, not translated).
    // Modifier keys have no entry.
    static const std::map<std::uint16_t, std::string>& keyNames();
};

inline constexpr Hotkey Hotkey::fn{63, 0};
inline constexpr Hotkey Hotkey::escape{53, 0};

} // namespace tarvish

template <>
struct std::hash<tarvish::Hotkey> {
    std::size_t operator()(const tarvish::Hotkey& hotkey) const noexcept;
};
