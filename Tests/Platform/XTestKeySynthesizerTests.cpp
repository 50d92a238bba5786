// Synthetic keys on a private X server (scripts/test-env/with-xvfb.sh) that stops answering: another
// client holds the server grabbed, as a screen locker or a window manager's move may.
// First: Xlib defines macros (None, Status) that clash with names in the test framework.
#include <gtest/gtest.h>

#include "TarvishCore/Platform/KeySynthesizer.h"

#include <X11/Xlib.h>

namespace tarvish {
namespace {

TEST(XTestKeySynthesizer, KeysThatTheDisplayDoesNotTakeInTimeAreNotDelivered) {
    auto keys = KeySynthesizer::system();
    ASSERT_TRUE(keys->isAvailable());
    Display* grabber = XOpenDisplay(nullptr);
    ASSERT_NE(grabber, nullptr);
    XGrabServer(grabber);
    XSync(grabber, False);
    // The caller waits for the display at most a bound, not until the grab ends.
    EXPECT_FALSE(keys->send(KeySynthesizer::Shortcut::paste));
    EXPECT_FALSE(keys->isAvailable());
    XUngrabServer(grabber);
    XCloseDisplay(grabber);

    // Once the server answers again, so do the keys.
    bool answering = false;
    for (int attempt = 0; attempt < 5 && !answering; ++attempt) answering = keys->isAvailable();
    EXPECT_TRUE(answering);
    EXPECT_TRUE(keys->send(KeySynthesizer::Shortcut::paste));
}

} // namespace
} // namespace tarvish
