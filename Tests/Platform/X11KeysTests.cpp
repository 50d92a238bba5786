#include "TarvishCore/Platform/X11Keys.h"

#include "TarvishCore/Storage/Hotkey.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

// After GoogleTest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tarvish {
namespace {

constexpr X11Keys::Keysym fnKeysym = 0x100811D0; // XF86XK_Fn, whose macro cannot be expanded

// Every key code a hotkey can name: the named keys, letters, digits, function keys and modifiers.
std::vector<std::uint16_t> everyHotkeyKey() {
    std::vector<std::uint16_t> codes;
    for (const auto& [code, name] : Hotkey::keyNames()) codes.push_back(code);
    for (const auto& [code, label] : Hotkey::modifierKeys()) codes.push_back(code);
    return codes;
}

struct KeysymCase {
    X11Keys::Keysym keysym;
    std::uint16_t virtualKey;
};

// The usual keysym of each kind of key; translating goes both ways.
const std::vector<KeysymCase> usualKeysyms = {
    {XK_space, 49}, {XK_Return, 36}, {XK_Tab, 48}, {XK_BackSpace, 51}, {XK_Escape, 53}, {XK_Delete, 117},
    {XK_Left, 123}, {XK_Right, 124}, {XK_Down, 125}, {XK_Up, 126}, {XK_Home, 115}, {XK_End, 119},
    {XK_Page_Up, 116}, {XK_Page_Down, 121}, {XK_grave, 50}, {XK_minus, 27}, {XK_equal, 24},
    {XK_bracketleft, 33}, {XK_bracketright, 30}, {XK_backslash, 42}, {XK_semicolon, 41},
    {XK_apostrophe, 39}, {XK_comma, 43}, {XK_period, 47}, {XK_slash, 44},
    {XK_a, 0}, {XK_b, 11}, {XK_j, 38}, {XK_q, 12}, {XK_z, 6},
    {XK_0, 29}, {XK_1, 18}, {XK_5, 23}, {XK_9, 25},
    {XK_F1, 122}, {XK_F5, 96}, {XK_F12, 111}, {XK_F13, 105}, {XK_F17, 64}, {XK_F20, 90},
    {XK_Shift_L, 56}, {XK_Shift_R, 60}, {XK_Control_L, 59}, {XK_Control_R, 62}, {XK_Alt_L, 58},
    {XK_Alt_R, 61}, {XK_Super_L, 55}, {XK_Super_R, 54}, {fnKeysym, 63},
};

TEST(X11Keysyms, UsualKeysymsTranslateBothWays) {
    for (const auto& [keysym, virtualKey] : usualKeysyms) {
        EXPECT_EQ(X11Keys::virtualKeyForKeysym(keysym), virtualKey) << std::hex << keysym;
        EXPECT_EQ(X11Keys::keysymForVirtualKey(virtualKey), keysym) << virtualKey;
    }
}

TEST(X11Keysyms, OtherKeysymsOfTheSameKey) {
    const std::vector<KeysymCase> cases = {
        {XK_A, 0}, {XK_Q, 12}, {XK_Z, 6},      // upper-case letters
        {XK_ISO_Level3_Shift, 61},             // Right Alt in many layouts
        {XK_Meta_L, 55}, {XK_Meta_R, 54},
    };
    for (const auto& [keysym, virtualKey] : cases)
        EXPECT_EQ(X11Keys::virtualKeyForKeysym(keysym), virtualKey) << std::hex << keysym;
}

TEST(X11Keysyms, EveryHotkeyKeyHasAKeysymThatReadsBack) {
    std::set<X11Keys::Keysym> seen;
    for (std::uint16_t virtualKey : everyHotkeyKey()) {
        auto keysym = X11Keys::keysymForVirtualKey(virtualKey);
        ASSERT_TRUE(keysym) << virtualKey;
        EXPECT_EQ(X11Keys::virtualKeyForKeysym(*keysym), virtualKey) << virtualKey;
        EXPECT_TRUE(seen.insert(*keysym).second) << "keysym of " << virtualKey << " used twice";
    }
}

// Xlib's own keysym names say which letter, digit or function key a keysym is.
TEST(X11Keysyms, LettersDigitsAndFunctionKeysAgreeWithTheirDisplayNames) {
    int checked = 0;
    for (const auto& [virtualKey, name] : Hotkey::keyNames()) {
        bool letterOrDigit = name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]));
        bool functionKey = name.size() > 1 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]));
        if (!letterOrDigit && !functionKey) continue;
        auto keysym = X11Keys::keysymForVirtualKey(virtualKey);
        ASSERT_TRUE(keysym) << name;
        std::string expected = name;
        if (letterOrDigit) expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        EXPECT_EQ(XKeysymToString(*keysym), expected) << virtualKey;
        ++checked;
    }
    EXPECT_EQ(checked, 26 + 10 + 20);
}

TEST(X11Keysyms, KeysNoHotkeyNamesTranslateToNothing) {
    for (X11Keys::Keysym keysym : {X11Keys::Keysym(NoSymbol), X11Keys::Keysym(XK_KP_Enter), X11Keys::Keysym(XK_F21),
                                   X11Keys::Keysym(XK_Caps_Lock), X11Keys::Keysym(XF86XK_WakeUp),
                                   X11Keys::Keysym(XK_eacute)})
        EXPECT_EQ(X11Keys::virtualKeyForKeysym(keysym), std::nullopt) << std::hex << keysym;
    for (std::uint16_t virtualKey : {std::uint16_t(10), std::uint16_t(57), std::uint16_t(76), std::uint16_t(200)})
        EXPECT_EQ(X11Keys::keysymForVirtualKey(virtualKey), std::nullopt) << virtualKey;
}

// Against the keymap of the X server that scripts/test-env/with-xvfb.sh starts.
class X11KeymapTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display; run under scripts/test-env/with-xvfb.sh";
    }
    void TearDown() override {
        if (!display_) return;
        for (auto& [code, row] : savedRows_)
            XChangeKeyboardMapping(display_, code, static_cast<int>(row.size()), row.data(), 1);
        XSync(display_, False);
        XCloseDisplay(display_);
    }

    // Gives the key `code` the single keysym `keysym`; the server's keymap is restored after the test.
    void remap(int code, KeySym keysym) {
        int perCode = 0;
        KeySym* row = XGetKeyboardMapping(display_, static_cast<KeyCode>(code), 1, &perCode);
        savedRows_.emplace_back(code, std::vector<KeySym>(row, row + perCode));
        XFree(row);
        XChangeKeyboardMapping(display_, code, 1, &keysym, 1);
        XSync(display_, False);
        // Reading the mapping notification brings this connection's copy of the keymap up to date.
        XEvent event;
        while (XPending(display_)) XNextEvent(display_, &event);
    }

    int unusedKeyCode() {
        int minimum = 0;
        int maximum = 0;
        XDisplayKeycodes(display_, &minimum, &maximum);
        for (int code = maximum; code >= minimum; --code)
            if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0) == NoSymbol) return code;
        return 0;
    }

    Display* display_ = nullptr;

private:
    std::vector<std::pair<int, std::vector<KeySym>>> savedRows_;
};

struct X11CodeCase {
    int x11Code;
    std::uint16_t virtualKey;
};

TEST_F(X11KeymapTest, KeyCodesOfTheDefaultKeymapTranslateBothWays) {
    const std::vector<X11CodeCase> cases = {
        {38, 0},    // a
        {56, 11},   // b
        {24, 12},   // q
        {10, 18},   // 1
        {19, 29},   // 0
        {65, 49},   // space
        {36, 36},   // Return
        {9, 53},    // Escape
        {67, 122},  // F1
        {71, 96},   // F5
        {96, 111},  // F12
        {50, 56},   // Shift_L
        {62, 60},   // Shift_R
        {37, 59},   // Control_L
        {105, 62},  // Control_R
        {64, 58},   // Alt_L
        {108, 61},  // Alt_R
        {133, 55},  // Super_L
        {134, 54},  // Super_R
    };
    for (const auto& [x11Code, virtualKey] : cases) {
        EXPECT_EQ(X11Keys::virtualKeyForX11Code(display_, x11Code), virtualKey) << x11Code;
        EXPECT_EQ(X11Keys::x11CodeForVirtualKey(display_, virtualKey), x11Code) << virtualKey;
    }
}

TEST_F(X11KeymapTest, EveryKeyTheKeymapHasRoundTrips) {
    int found = 0;
    for (std::uint16_t virtualKey : everyHotkeyKey()) {
        auto x11Code = X11Keys::x11CodeForVirtualKey(display_, virtualKey);
        if (!x11Code) continue;
        ++found;
        EXPECT_EQ(X11Keys::virtualKeyForX11Code(display_, *x11Code), virtualKey) << virtualKey;
    }
    // The default keymap lacks only F13 to F20 and fn.
    EXPECT_EQ(found, static_cast<int>(everyHotkeyKey().size()) - 9);
}

TEST_F(X11KeymapTest, KeysTheKeymapLacksTranslateToNothing) {
    EXPECT_EQ(X11Keys::x11CodeForVirtualKey(display_, 105), std::nullopt); // F13 (XF86Tools here)
    EXPECT_EQ(X11Keys::x11CodeForVirtualKey(display_, Hotkey::fn.keyCode), std::nullopt);
    EXPECT_EQ(X11Keys::x11CodeForVirtualKey(display_, 200), std::nullopt);
    for (int x11Code : {-1, 0, 7, 151 /* XF86WakeUp */, 256, 256 + 38 /* not a */})
        EXPECT_EQ(X11Keys::virtualKeyForX11Code(display_, x11Code), std::nullopt) << x11Code;
}

// Where the keymap has an Fn key, fn is that key.
TEST_F(X11KeymapTest, FnKeyOfTheKeymapIsFn) {
    int unused = unusedKeyCode();
    ASSERT_NE(unused, 0);
    remap(unused, fnKeysym);

    EXPECT_EQ(X11Keys::virtualKeyForX11Code(display_, unused), Hotkey::fn.keyCode);
    EXPECT_EQ(X11Keys::x11CodeForVirtualKey(display_, Hotkey::fn.keyCode), unused);
}

// Left Alt carries Meta_L on its second level: without a Super key there is no command key, and
// Left Alt stays option.
TEST_F(X11KeymapTest, KeysymOnASecondLevelDoesNotStandForTheKey) {
    remap(133, NoSymbol); // Super_L
    ASSERT_EQ(X11Keys::virtualKeyForX11Code(display_, 64), 58);

    EXPECT_EQ(X11Keys::x11CodeForVirtualKey(display_, 55), std::nullopt);
}

// Option as the third-level shift that many layouts put on Right Alt.
TEST_F(X11KeymapTest, ThirdLevelShiftOnRightAltIsRightOption) {
    remap(92, NoSymbol); // the keymap's own third-level shift key
    remap(108, XK_ISO_Level3_Shift);

    EXPECT_EQ(X11Keys::virtualKeyForX11Code(display_, 108), 61);
    EXPECT_EQ(X11Keys::x11CodeForVirtualKey(display_, 61), 108);
}

} // namespace
} // namespace tarvish
