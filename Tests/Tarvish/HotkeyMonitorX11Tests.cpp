// The hotkey monitor over the real keyboard of a private X server, with key events injected through
// XTest while a window of another client has the focus.

#include "Tarvish/Dictation/HotkeyMonitor.h"
#include "TarvishCore/Platform/KeySynthesizer.h"

#include "Support/ManualExecutor.h"
#include "Support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

// After GoogleTest: Xlib's macros (None, Bool) clash with names in its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Event = HotkeyMonitor::Event;

constexpr int escape = 9, controlLeft = 37, controlRight = 105, altRight = 108, letterD = 40;
constexpr auto bound = 5s;

// A focused window of another client that records which key codes it was sent.
class FocusedWindow {
public:
    FocusedWindow() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        for (XEvent event; XWindowEvent(display_, window_, StructureNotifyMask, &event), event.type != MapNotify;) {}
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    ~FocusedWindow() { XCloseDisplay(display_); }

    std::vector<int> receivedKeys() {
        XSync(display_, False);
        std::vector<int> keys;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress) keys.push_back(static_cast<int>(event.xkey.keycode));
        }
        return keys;
    }

    Display* display() const { return display_; }

private:
    Display* display_;
    Window window_;
};

class HotkeyMonitorX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyboard.isConnected());
        monitor.onEvent = [this](Event event) { events.push_back(event); };
        monitor.setHotkey(Hotkey{61, 0}); // right option: Alt_R
        ASSERT_TRUE(monitor.start());
    }

    // The events the monitor has emitted once `count` of them arrived (or the bound passed).
    std::vector<Event> awaitEvents(size_t count) {
        mainThread.runUntil([&] { return events.size() >= count; }, bound);
        settle(50ms); // anything more would have been on its way with the last one
        return std::exchange(events, {});
    }

    // Injected events reach the server synchronously; their delivery to the monitor takes far less.
    std::vector<Event> eventsAfterAPause() {
        settle(300ms);
        return std::exchange(events, {});
    }

    void settle(std::chrono::milliseconds pause) { mainThread.runUntil([] { return false; }, pause); }

    testing::ManualExecutor mainThread;
    std::unique_ptr<KeyEventSource> source = KeyEventSource::system(mainThread);
    HotkeyMonitor monitor{*source};
    testing::XTestKeyboard keyboard;
    std::vector<Event> events;
};

TEST_F(HotkeyMonitorX11Test, TapsAndHoldsOfAModifierAreSeenWhileAnotherWindowHasTheFocus) {
    FocusedWindow window;
    keyboard.tap(altRight);
    EXPECT_EQ(awaitEvents(2), (std::vector{Event::begin, Event::handsFree}));
    monitor.forceIdle();

    keyboard.press(altRight);
    std::this_thread::sleep_for(300ms);
    keyboard.release(altRight);
    EXPECT_EQ(awaitEvents(2), (std::vector{Event::begin, Event::finish}));
}

TEST_F(HotkeyMonitorX11Test, TheRightControlIsReleasedWhileTheLeftOneIsStillHeld) {
    monitor.setHotkey(Hotkey{62, 0});
    keyboard.press(controlLeft);
    keyboard.press(controlRight);
    std::this_thread::sleep_for(300ms);
    keyboard.release(controlRight);
    EXPECT_EQ(awaitEvents(2), (std::vector{Event::begin, Event::finish}));
    keyboard.release(controlLeft);
}

TEST_F(HotkeyMonitorX11Test, AMatchingCombinationNeverReachesTheFocusedWindow) {
    FocusedWindow window;
    monitor.setHotkey(Hotkey{2, Hotkey::control}); // control D
    settle(50ms);

    keyboard.press(controlLeft);
    keyboard.press(letterD);
    std::this_thread::sleep_for(300ms);
    keyboard.release(letterD);
    keyboard.release(controlLeft);
    EXPECT_EQ(awaitEvents(2), (std::vector{Event::begin, Event::finish}));
    EXPECT_EQ(window.receivedKeys(), std::vector{controlLeft});

    keyboard.tap(letterD); // without control: the window's own key
    EXPECT_EQ(eventsAfterAPause(), std::vector<Event>{});
    EXPECT_EQ(window.receivedKeys(), std::vector{letterD});

    monitor.setSuspended(true);
    settle(50ms);
    keyboard.press(controlLeft);
    keyboard.tap(letterD);
    keyboard.release(controlLeft);
    EXPECT_EQ(eventsAfterAPause(), std::vector<Event>{});
    EXPECT_EQ(window.receivedKeys(), (std::vector{controlLeft, letterD}));
}

TEST_F(HotkeyMonitorX11Test, AHeldCombinationRepeatsWithoutEndingTheHold) {
    FocusedWindow window;
    monitor.setHotkey(Hotkey{2, Hotkey::control});
    settle(50ms);
    keyboard.press(controlLeft);
    keyboard.press(letterD);
    std::this_thread::sleep_for(1200ms); // past the server's auto-repeat delay
    keyboard.release(letterD);
    keyboard.release(controlLeft);
    EXPECT_EQ(awaitEvents(2), (std::vector{Event::begin, Event::finish}));
    EXPECT_EQ(window.receivedKeys(), std::vector{controlLeft});
}

// Only the combination's own press is swallowed: the keyboard is not kept from the focused window.
TEST_F(HotkeyMonitorX11Test, OtherKeysReachTheFocusedWindowWhileACombinationIsHeld) {
    FocusedWindow window;
    monitor.setHotkey(Hotkey{2, Hotkey::control});
    settle(50ms);
    keyboard.press(controlLeft);
    keyboard.press(letterD);
    EXPECT_EQ(awaitEvents(1), std::vector{Event::begin});
    keyboard.tap(escape);
    settle(100ms);
    keyboard.release(letterD);
    keyboard.release(controlLeft);
    settle(100ms);
    EXPECT_EQ(window.receivedKeys(), (std::vector{controlLeft, escape}));
}

TEST_F(HotkeyMonitorX11Test, AChangedKeyboardMapIsReadAgain) {
    FocusedWindow window;
    Display* display = window.display();
    int perCode = 0;
    KeySym* original = XGetKeyboardMapping(display, altRight, 1, &perCode);
    std::vector<KeySym> saved(original, original + perCode);
    XFree(original);
    KeySym control = XK_Control_R;
    XChangeKeyboardMapping(display, altRight, 1, &control, 1);
    XSync(display, False);
    settle(200ms);

    monitor.setHotkey(Hotkey{62, 0});
    keyboard.tap(altRight); // now a right control
    EXPECT_EQ(awaitEvents(2), (std::vector{Event::begin, Event::handsFree}));

    XChangeKeyboardMapping(display, altRight, perCode, saved.data(), 1);
    XSync(display, False);
}

TEST_F(HotkeyMonitorX11Test, OurOwnSyntheticPasteIsNotTheUsersKey) {
    FocusedWindow window;
    monitor.setHotkey(Hotkey{59, 0}); // left control, which the paste presses
    auto keys = KeySynthesizer::system();
    ASSERT_TRUE(keys->send(KeySynthesizer::Shortcut::paste));
    EXPECT_EQ(eventsAfterAPause(), std::vector<Event>{});
    keyboard.tap(controlLeft); // injected like the paste, but not by us
    EXPECT_EQ(awaitEvents(2), (std::vector{Event::begin, Event::handsFree}));
}

TEST_F(HotkeyMonitorX11Test, NothingArrivesAfterStop) {
    monitor.stop();
    keyboard.tap(altRight);
    EXPECT_EQ(eventsAfterAPause(), std::vector<Event>{});
}

} // namespace
} // namespace tarvish
