// A process whose first look at the accessibility bus found it unreachable, on a private desktop.

#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/Workspace.h"
#include "TarvishCore/System/FocusedElement.h"

#include "Support/DesktopTestApp.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Kind = FocusedElement::FocusKind;

TEST(AccessibilityReconnect, ABusThatWasUnreachableIsTriedAgain) {
    testing::DesktopTestApp app; // on the real bus
    ASSERT_TRUE(app.isReady());
    ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/corvane-no-accessibility-bus", 1);
    auto accessibility = Accessibility::system();
    auto workspace = Workspace::system();
    FocusedElement focused{*accessibility, *workspace};
    EXPECT_NE(focused.focusKind(), Kind::text());

    ::unsetenv("AT_SPI_BUS_ADDRESS"); // the bus is found again through the session bus
    EXPECT_TRUE(testing::eventually([&] { return focused.focusKind() == Kind::text(); }, 15s));
}

} // namespace
} // namespace tarvish
