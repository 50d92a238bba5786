// A process whose accessibility bus went away after it had connected, on a private desktop.

#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/Workspace.h"
#include "TarvishCore/System/FocusedElement.h"

#include "Support/ChildProcess.h"
#include "Support/DesktopTestApp.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Kind = FocusedElement::FocusKind;

TEST(AccessibilityBusLost, ABusLostAfterTheConnectionIsReconnectedOnTheNextLookup) {
    testing::DesktopTestApp app; // on the real bus
    ASSERT_TRUE(app.isReady());
    // A bus of its own for the first connection, which then goes as a restarted desktop bus does.
    testing::ChildProcess bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    const auto address = bus.readLine(10s);
    ASSERT_TRUE(address && !address->empty());
    ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    auto accessibility = Accessibility::system();
    auto workspace = Workspace::system();
    FocusedElement focused{*accessibility, *workspace};
    EXPECT_NE(focused.focusKind(), Kind::text()); // connected, but no application is on that bus
    EXPECT_TRUE(accessibility->isEnabled());

    bus.signal(SIGTERM);
    bus.finish();
    ::unsetenv("AT_SPI_BUS_ADDRESS"); // the desktop's bus is found again through the session bus
    EXPECT_TRUE(testing::eventually([&] { return focused.focusKind() == Kind::text(); }, 15s));
}

} // namespace
} // namespace tarvish
