/*
 * Turns a key code and its modifier flags into display text, a validity verdict, JSON and a hash,
 * and reads the JSON back. Two tables built on first use serve the lookups: one holds the keys
 * that are modifiers themselves, the other the ordinary keys. Labels and validity try the modifier
 * keys first, because such a key stands alone and needs no flags.
 */
#include "TarvishCore/Storage/Hotkey.h"

#include "TarvishCore/Support/Localization.h"

#include <algorithm>
#include <limits>

namespace tarvish {

namespace {

constexpr const char* fnLabel = "Fn";
// Control, option or command: the modifiers that make an ordinary key usable as a global hotkey.
constexpr std::uint64_t commandLikeModifiers = Hotkey::control | Hotkey::option | Hotkey::command;

bool isFunctionKey(std::uint16_t keyCode) {
    return std::ranges::find(Hotkey::functionKeys, keyCode) != Hotkey::functionKeys.end();
}

std::map<std::uint16_t, std::string> makeKeyNames() {
    std::map<std::uint16_t, std::string> names = {
        // Named keys
        {49, "Space"}, {36, "Enter"}, {48, "Tab"}, {51, "Backspace"}, {53, "Esc"}, {117, "Delete"},
        {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
        {115, "Home"}, {119, "End"}, {116, "PgUp"}, {121, "PgDn"},
        {50, "`"}, {27, "-"}, {24, "="}, {33, "["}, {30, "]"}, {42, "\\"},
        {41, ";"}, {39, "'"}, {43, ","}, {47, "."}, {44, "/"},
        // Letters
        {0, "A"}, {11, "B"}, {8, "C"}, {2, "D"}, {14, "E"}, {3, "F"}, {5, "G"}, {4, "H"}, {34, "I"},
        {38, "J"}, {40, "K"}, {37, "L"}, {46, "M"}, {45, "N"}, {31, "O"}, {35, "P"}, {12, "Q"},
        {15, "R"}, {1, "S"}, {17, "T"}, {32, "U"}, {9, "V"}, {13, "W"}, {7, "X"}, {16, "Y"}, {6, "Z"},
        // Digits
        {29, "0"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"},
        {28, "8"}, {25, "9"},
    };
    // Index 0 holds code 122 and gives "F1", index 19 holds 90 and gives "F20". emplace leaves a
    // code that is already named as it was, so a function key must not appear in the list above.
    for (size_t index = 0; index < Hotkey::functionKeys.size(); ++index)
        names.emplace(Hotkey::functionKeys[index], "F" + std::to_string(index + 1));
    return names;
}

// An integer JSON value that fits in `Field`, or nothing.
template <typename Field>
std::optional<Field> unsignedField(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    // Unsigned goes first because is_number_integer() is true for unsigned values too, and a large
    // one would not survive get<std::int64_t>(). For a 16-bit field 65535 passes and 65536 gives
    // nothing.
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > std::numeric_limits<Field>::max()) return std::nullopt;
        return static_cast<Field>(value);
    }
    if (found->is_number_integer()) {
        auto value = found->get<std::int64_t>();
        // The sign is tested before the cast: -1 would become the largest 64-bit value and fit a
        // 64-bit field.
        if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<Field>::max()) return std::nullopt;
        return static_cast<Field>(value);
    }
    return std::nullopt;
}

} // namespace

const std::map<std::uint16_t, std::string>& Hotkey::modifierKeys() {
    static const std::map<std::uint16_t, std::string> keys = {
        {fn.keyCode, fnLabel},
        {54, L10n::noop("右 Super")}, {55, L10n::noop("左 Super")},
        {61, L10n::noop("右 Alt")}, {58, L10n::noop("左 Alt")},
        {62, L10n::noop("右 Ctrl")}, {59, L10n::noop("左 Ctrl")},
        {60, L10n::noop("右 Shift")}, {56, L10n::noop("左 Shift")},
    };
    return keys;
}

const std::map<std::uint16_t, std::string>& Hotkey::keyNames() {
    static const std::map<std::uint16_t, std::string> names = makeKeyNames();
    return names;
}

std::string Hotkey::modifierName(std::uint64_t modifier) {
    // Matches one flag exactly, so a combination such as control | shift ends in the empty text.
    switch (modifier) {
    case control: return "Ctrl";
    case option: return "Alt";
    case shift: return "Shift";
    case command: return "Super";
    }
    return {};
}

bool Hotkey::isModifierOnly() const { return modifierKeys().contains(keyCode); }

bool Hotkey::takesShiftForCommand() const {
    constexpr std::uint16_t leftShift = 56, rightShift = 60;
    // Tested by key code, since a lone shift hotkey such as {56, 0} has no shift bit in its flags.
    return keyCode != leftShift && keyCode != rightShift && !(modifiers & shift);
}

std::string Hotkey::label() const {
    if (auto modifierKey = modifierKeys().find(keyCode); modifierKey != modifierKeys().end())
        return keyCode == fn.keyCode ? modifierKey->second : L10n::tr(modifierKey->second);

    std::string text;
    // The list fixes the order and other bits are skipped: {49, 0xC0000} gives "Ctrl+", then
    // "Alt+", then "Space".
    for (std::uint64_t modifier : {control, option, shift, command})
        if (modifiers & modifier) text += modifierName(modifier) + "+";
    if (auto name = keyNames().find(keyCode); name != keyNames().end())
        text += name->second;
    else
        text += L10n::tr("键%lld", static_cast<std::int64_t>(keyCode));
    return text;
}

bool Hotkey::isValid() const {
    if (isModifierOnly() || isFunctionKey(keyCode)) return true;
    // The mask is 0x1C0000: Shift+A, {0, 0x20000}, leaves 0 and is refused, while Ctrl+A, {0,
    // 0x40000}, passes.
    return (modifiers & commandLikeModifiers) != 0;
}

nlohmann::json Hotkey::toJSON() const { return {{"keyCode", keyCode}, {"modifiers", modifiers}}; }

// Checks form and ranges only: the result may still fail isValid(), and bits outside modifierMask
// are kept.
std::optional<Hotkey> Hotkey::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto keyCode = unsignedField<std::uint16_t>(json, "keyCode");
    auto modifiers = unsignedField<std::uint64_t>(json, "modifiers");
    if (!keyCode || !modifiers) return std::nullopt;
    return Hotkey{*keyCode, *modifiers};
}

} // namespace tarvish

// Reads the same two fields in full as the defaulted ==, so equal hotkeys hash alike. If == ever
// ignored bits outside modifierMask, this would have to mask them too.
std::size_t std::hash<tarvish::Hotkey>::operator()(const tarvish::Hotkey& hotkey) const noexcept {
    std::size_t seed = std::hash<std::uint64_t>{}(hotkey.modifiers);
    return seed ^ (std::hash<std::uint16_t>{}(hotkey.keyCode) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
