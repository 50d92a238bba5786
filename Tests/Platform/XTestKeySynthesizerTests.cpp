// Synthetic keys on a private X server (scripts/test-env/with-xvfb.sh), read by a window of the test
// that has the keyboard focus: with the keyboard layout changed after the keys' connection was made,
// and with a server that stops answering (another client holds it grabbed, as a screen locker or a
// window manager's move may).
// First: Xlib defines macros (None, Status) that clash with names in the test framework.
#include <gtest/gtest.h>

#include "TarvishCore/Platform/KeySynthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tarvish {
namespace {

using Shortcut = KeySynthesizer::Shortcut;

// A window with the keyboard focus that names each key pressed in it as the keyboard map and group
// of that moment type it: "Ctrl+v", "Shift+Insert". Modifier keys themselves are left out.
class KeyWindow {
public:
    KeyWindow() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    ~KeyWindow() { XCloseDisplay(display_); }

    // The presses that arrive within `milliseconds`.
    std::vector<std::string> presses(int milliseconds) {
        std::vector<std::string> named;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress) named.push_back(name(event.xkey));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::erase(named, "");
        return named;
    }

private:
    // Read with the map as it is now, from a connection of its own: this one's copy may be old.
    static std::string name(const XKeyEvent& key) {
        Display* reader = XOpenDisplay(nullptr);
        XkbDescPtr keymap = XkbGetMap(reader, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        unsigned int consumed = 0;
        KeySym symbol = NoSymbol;
        XkbTranslateKeyCode(keymap, key.keycode, key.state, &consumed, &symbol);
        XkbFreeKeyboard(keymap, 0, True);
        XCloseDisplay(reader);
        if (IsModifierKey(symbol)) return "";
        std::string named = (key.state & ControlMask) ? "Ctrl+" : "";
        if (key.state & ShiftMask) named += "Shift+";
        const char* symbolName = XKeysymToString(symbol);
        return named + (symbolName ? symbolName : "?");
    }

    Display* display_;
    Window window_;
};

// The server's layout for the life of this object, with `group` of its groups in use; "us" after.
class Layout {
public:
    Layout(const std::string& arguments, int group) {
        EXPECT_EQ(std::system(("setxkbmap " + arguments).c_str()), 0) << arguments;
        lockGroup(group);
    }
    ~Layout() {
        std::system("setxkbmap us");
        lockGroup(0);
    }

private:
    static void lockGroup(int group) {
        Display* display = XOpenDisplay(nullptr);
        XkbLockGroup(display, XkbUseCoreKbd, group);
        XSync(display, False);
        XCloseDisplay(display);
    }
};

// Chosen while the keys' connection was open, as a user chooses a layout while Corvane runs: the keys
// are those that type "v" and Insert now, in the group in use.
TEST(XTestKeySynthesizer, ThePasteKeysAreTheOnesThatTypeThemInTheLayoutAndGroupInUse) {
    KeyWindow window;
    auto keys = KeySynthesizer::system();
    ASSERT_TRUE(keys->send(Shortcut::paste));
    ASSERT_EQ(window.presses(300), std::vector<std::string>{"Ctrl+v"});
    struct Case {
        const char* arguments;
        int group;
    };
    for (const auto& [arguments, group] :
         {Case{"us -variant dvorak", 0}, Case{"fr -variant bepo", 0}, Case{"-layout us,us -variant ,dvorak", 1},
          Case{"-layout us,us -variant ,dvorak", 0}}) {
        Layout layout(arguments, group);
        for (int time = 0; time < 2; ++time) { // the first paste after the change, and the next
            EXPECT_TRUE(keys->send(Shortcut::paste));
            EXPECT_TRUE(keys->send(Shortcut::controlShiftV));
            EXPECT_TRUE(keys->send(Shortcut::shiftInsert));
            EXPECT_EQ(window.presses(300), (std::vector<std::string>{"Ctrl+v", "Ctrl+Shift+V", "Shift+Insert"})) << arguments << ", group " << group + 1 << ", time " << time + 1;
        }
    }
}

// A layout with no Latin group has no key for "v", and nothing takes Ctrl with the V key there: the paste
// is Shift+Insert, and is named so. With a Latin group beside it, the V key of that group is taken.
TEST(XTestKeySynthesizer, APasteOnAKeyboardWithNoKeyForVIsShiftInsert) {
    KeyWindow window;
    auto keys = KeySynthesizer::system();
    struct Case {
        const char* arguments;
        const char* pressed;
        Shortcut named;
    };
    for (const auto& [arguments, pressed, named] :
         {Case{"ru", "Shift+Insert", Shortcut::shiftInsert}, Case{"gr", "Shift+Insert", Shortcut::shiftInsert},
          Case{"il", "Shift+Insert", Shortcut::shiftInsert}, Case{"-layout ru,us", "Ctrl+Cyrillic_em", Shortcut::paste},
          Case{"us", "Ctrl+v", Shortcut::paste}}) {
        Layout layout(arguments, 0);
        EXPECT_TRUE(keys->send(Shortcut::paste));
        EXPECT_EQ(window.presses(300), std::vector<std::string>{pressed}) << arguments;
        EXPECT_EQ(keys->pressedFor(Shortcut::paste), named) << arguments;
        // A terminal's own keys stay as they are.
        EXPECT_EQ(keys->pressedFor(Shortcut::controlShiftV), Shortcut::controlShiftV) << arguments;
    }
}

TEST(XTestKeySynthesizer, KeysThatTheDisplayDoesNotTakeInTimeAreNeverSent) {
    KeyWindow window;
    auto keys = KeySynthesizer::system();
    ASSERT_TRUE(keys->isAvailable());
    Display* grabber = XOpenDisplay(nullptr);
    ASSERT_NE(grabber, nullptr);
    XGrabServer(grabber);
    XSync(grabber, False);
    // The caller waits for the display at most a bound, not until the grab ends.
    EXPECT_FALSE(keys->send(Shortcut::paste));
    EXPECT_FALSE(keys->isAvailable());
    XUngrabServer(grabber);
    XCloseDisplay(grabber);
    // Said not delivered, they do not arrive after the grab either.
    EXPECT_EQ(window.presses(500), std::vector<std::string>{});

    // Once the server answers again, so do the keys.
    bool answering = false;
    for (int attempt = 0; attempt < 5 && !answering; ++attempt) answering = keys->isAvailable();
    EXPECT_TRUE(answering);
    EXPECT_TRUE(keys->send(Shortcut::paste));
    EXPECT_EQ(window.presses(300), std::vector<std::string>{"Ctrl+v"});
}

} // namespace
} // namespace tarvish
