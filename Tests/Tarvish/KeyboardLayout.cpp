// First: Xlib defines macros (None, Status) that clash with names in the test framework.
#include <gtest/gtest.h>

#include "Tarvish/KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace tarvish::testing {

namespace {

int setLayout(const std::string& arguments) { return std::system(("setxkbmap " + arguments).c_str()); }

void lockGroup(int group) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(group));
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

KeyboardLayout::KeyboardLayout(const std::string& arguments, int group) {
    EXPECT_EQ(setLayout(arguments), 0) << "setxkbmap " << arguments;
    lockGroup(group);
}

KeyboardLayout::~KeyboardLayout() {
    setLayout("us");
    lockGroup(0);
}

} // namespace tarvish::testing
