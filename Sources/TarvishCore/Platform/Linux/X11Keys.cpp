#include "TarvishCore/Platform/X11Keys.h"

#include "TarvishCore/Storage/Hotkey.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unordered_map>
#include <vector>

namespace tarvish::X11Keys {

namespace {

// XF86XK_Fn: <X11/XF86keysym.h> undefines the macro its value is written with, so it cannot be used.
constexpr Keysym fnKeysym = 0x100811D0;

struct KeyPair {
    Keysym keysym;
    std::uint16_t virtualKey;
};

// Where several keysyms stand for one key, the first listed is the key's usual keysym.
std::vector<KeyPair> makePairs() {
    std::vector<KeyPair> pairs = {
        // Named keys
        {XK_space, 49}, {XK_Return, 36}, {XK_Tab, 48}, {XK_BackSpace, 51}, {XK_Escape, 53},
        {XK_Delete, 117}, {XK_Left, 123}, {XK_Right, 124}, {XK_Down, 125}, {XK_Up, 126},
        {XK_Home, 115}, {XK_End, 119}, {XK_Prior, 116}, {XK_Next, 121},
        {XK_grave, 50}, {XK_minus, 27}, {XK_equal, 24}, {XK_bracketleft, 33}, {XK_bracketright, 30},
        {XK_backslash, 42}, {XK_semicolon, 41}, {XK_apostrophe, 39}, {XK_comma, 43}, {XK_period, 47},
        {XK_slash, 44},
        // Letters
        {XK_a, 0}, {XK_b, 11}, {XK_c, 8}, {XK_d, 2}, {XK_e, 14}, {XK_f, 3}, {XK_g, 5}, {XK_h, 4},
        {XK_i, 34}, {XK_j, 38}, {XK_k, 40}, {XK_l, 37}, {XK_m, 46}, {XK_n, 45}, {XK_o, 31},
        {XK_p, 35}, {XK_q, 12}, {XK_r, 15}, {XK_s, 1}, {XK_t, 17}, {XK_u, 32}, {XK_v, 9},
        {XK_w, 13}, {XK_x, 7}, {XK_y, 16}, {XK_z, 6},
        // Digits
        {XK_0, 29}, {XK_1, 18}, {XK_2, 19}, {XK_3, 20}, {XK_4, 21}, {XK_5, 23}, {XK_6, 22},
        {XK_7, 26}, {XK_8, 28}, {XK_9, 25},
        // Modifier keys: option is Alt (or the third-level shift that many layouts put on Right Alt),
        // command is Super (or Meta).
        {XK_Shift_L, 56}, {XK_Shift_R, 60}, {XK_Control_L, 59}, {XK_Control_R, 62},
        {XK_Alt_L, 58}, {XK_Alt_R, 61}, {XK_ISO_Level3_Shift, 61},
        {XK_Super_L, 55}, {XK_Meta_L, 55}, {XK_Super_R, 54}, {XK_Meta_R, 54},
        {fnKeysym, Hotkey::fn.keyCode},
    };
    // F1 to F20 have consecutive keysyms.
    for (size_t index = 0; index < Hotkey::functionKeys.size(); ++index)
        pairs.push_back({XK_F1 + index, Hotkey::functionKeys[index]});
    return pairs;
}

struct Tables {
    std::unordered_map<Keysym, std::uint16_t> virtualKeyByKeysym;
    std::unordered_map<std::uint16_t, std::vector<Keysym>> keysymsByVirtualKey; // usual keysym first
};

const Tables& tables() {
    static const Tables built = [] {
        Tables tables;
        for (const KeyPair& pair : makePairs()) {
            tables.virtualKeyByKeysym.emplace(pair.keysym, pair.virtualKey);
            tables.keysymsByVirtualKey[pair.virtualKey].push_back(pair.keysym);
        }
        return tables;
    }();
    return built;
}

} // namespace

std::optional<std::uint16_t> virtualKeyForKeysym(Keysym keysym) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    const auto& byKeysym = tables().virtualKeyByKeysym;
    auto found = byKeysym.find(lower);
    if (found == byKeysym.end()) return std::nullopt;
    return found->second;
}

std::optional<Keysym> keysymForVirtualKey(std::uint16_t virtualKey) {
    const auto& byVirtualKey = tables().keysymsByVirtualKey;
    auto found = byVirtualKey.find(virtualKey);
    if (found == byVirtualKey.end()) return std::nullopt;
    return found->second.front();
}

std::optional<std::uint16_t> virtualKeyForX11Code(Display* display, int x11KeyCode) {
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    if (x11KeyCode < minimum || x11KeyCode > maximum) return std::nullopt;
    KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(x11KeyCode), 0, 0);
    if (keysym == NoSymbol) return std::nullopt;
    return virtualKeyForKeysym(keysym);
}

std::optional<int> x11CodeForVirtualKey(Display* display, std::uint16_t virtualKey) {
    const auto& byVirtualKey = tables().keysymsByVirtualKey;
    auto found = byVirtualKey.find(virtualKey);
    if (found == byVirtualKey.end()) return std::nullopt;
    // XKeysymToKeycode also finds keysyms of higher levels (Meta_R beside Alt_R); only a key whose first
    // level reads back as the same key is the one a raw key event of that key carries.
    for (Keysym keysym : found->second) {
        KeyCode code = XKeysymToKeycode(display, keysym);
        if (code != 0 && virtualKeyForX11Code(display, code) == virtualKey) return code;
    }
    return std::nullopt;
}

} // namespace tarvish::X11Keys
