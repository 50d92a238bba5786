// A process whose first connections to the accessibility bus meet a bus, then a bus launcher, that does
// not answer, on a private desktop.

#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/Workspace.h"
#include "TarvishCore/System/FocusedElement.h"

#include "Support/ChildProcess.h"
#include "Support/DesktopTestApp.h"
#include "Support/Eventually.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros would take.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Kind = FocusedElement::FocusKind;

// Far below libdbus's default of 25 s, which the set-up used to wait for.
constexpr auto questionWithinItsBound = 3s;
// A set-up that failed is tried again after this.
constexpr auto reconnectInterval = 2100ms;

// The accessibility bus launcher of the private session.
pid_t launcherProcess() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return 0;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(session);
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

// Without the bus's address on the root window, libatspi asks the launcher for it.
void forgetTheAddressOnTheRootWindow() {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False));
    XSync(display, False);
    XCloseDisplay(display);
}

std::chrono::steady_clock::duration timed(const std::function<void()>& question) {
    const auto start = std::chrono::steady_clock::now();
    question();
    return std::chrono::steady_clock::now() - start;
}

TEST(AccessibilityBusSetUp, ABusOrLauncherThatDoesNotAnswerCostsAQuestionItsBound) {
    testing::DesktopTestApp app; // on the real bus
    ASSERT_TRUE(app.isReady());
    auto accessibility = Accessibility::system();
    auto workspace = Workspace::system();
    FocusedElement focused{*accessibility, *workspace};

    // A bus that takes the connection but never answers it, as a stopped one does.
    testing::ChildProcess bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    const auto address = bus.readLine(10s);
    ASSERT_TRUE(address && !address->empty());
    bus.signal(SIGSTOP);
    ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    EXPECT_LT(timed([&] { EXPECT_NE(focused.focusKind(), Kind::text()); }), questionWithinItsBound)
        << "the registration on a silent bus";
    bus.signal(SIGKILL);
    ::unsetenv("AT_SPI_BUS_ADDRESS");

    // The launcher stopped: the bus's address is asked of it.
    const pid_t launcher = launcherProcess();
    ASSERT_GT(launcher, 0);
    forgetTheAddressOnTheRootWindow();
    ASSERT_EQ(::kill(launcher, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{launcher};
    std::this_thread::sleep_for(reconnectInterval);
    EXPECT_LT(timed([&] { EXPECT_NE(focused.focusKind(), Kind::text()); }), questionWithinItsBound)
        << "the question for the address to a silent launcher";

    ::kill(launcher, SIGCONT);
    EXPECT_TRUE(testing::eventually([&] { return focused.focusKind() == Kind::text(); }, 15s));
}

} // namespace
} // namespace tarvish
