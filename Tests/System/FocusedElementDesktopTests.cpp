// The focused element over the real accessibility service: AT-SPI on a private session bus, with the
// test application's Qt fields, and the X display's focus for the frontmost application.

#include "TarvishCore/System/FocusedElement.h"

#include "Support/AccessibilityBusMonitor.h"
#include "Support/DesktopTestApp.h"
#include "Support/Eventually.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with names in its headers.
#include <X11/Xlib.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Kind = FocusedElement::FocusKind;

// The test application's tree reaches the service a moment after its window is shown.
bool waitUntil(const std::function<bool()>& condition) { return testing::eventually(condition, 10s); }

// A screen saver on the session bus whose lock is on, served from a thread of its own.
class LockedScreenSaver {
public:
    LockedScreenSaver() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            // A connection of its own: the one GLib shares in the process would be the asker's too.
            gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            g_free(address);
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
                "<node><interface name='org.freedesktop.ScreenSaver'>"
                "<method name='GetActive'><arg type='b' direction='out'/></method>"
                "</interface></node>",
                nullptr);
            static const GDBusInterfaceVTable answers = {
                [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer self) {
                    auto* saver = static_cast<LockedScreenSaver*>(self);
                    {
                        const std::lock_guard guard(saver->lock_);
                        saver->askers_.emplace_back(sender);
                    }
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
                },
                nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", node->interfaces[0], &answers,
                                              this, nullptr, nullptr);
            guint owner = g_bus_own_name_on_connection(
                bus, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) { static_cast<LockedScreenSaver*>(self)->owned_ = true; },
                nullptr, this, nullptr);
            g_main_loop_run(loop_);
            g_bus_unown_name(owner);
            g_dbus_node_info_unref(node);
            g_object_unref(bus);
            g_main_context_pop_thread_default(context_);
        });
        EXPECT_TRUE(waitUntil([this] { return owned_.load(); }));
    }
    ~LockedScreenSaver() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    // The connections it was asked over, by their names on the bus, one per question.
    std::vector<std::string> askers() {
        const std::lock_guard guard(lock_);
        return askers_;
    }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::atomic<bool> owned_ = false;
    std::mutex lock_;
    std::vector<std::string> askers_;
    std::thread thread_;
};

class FocusedElementDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.isReady());
        ASSERT_TRUE(waitUntil([this] { return focused.focusKind() == Kind::text(); }))
            << "the test application's fields never reached the accessibility service";
    }

    std::unique_ptr<Accessibility> accessibility = Accessibility::system();
    std::unique_ptr<Workspace> workspace = Workspace::system();
    FocusedElement focused{*accessibility, *workspace};
    testing::DesktopTestApp app;
};

TEST_F(FocusedElementDesktopTest, TheFrontmostApplicationIsTheTestApplication) {
    EXPECT_TRUE(focused.isTrusted());
    auto frontmost = workspace->frontmostApplication();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(frontmost->pid, app.pid());
    EXPECT_EQ(frontmost->identifier, "corvane-test-fields");
    EXPECT_EQ(frontmost->windowTitle, "Corvane test fields");
}

TEST_F(FocusedElementDesktopTest, TextIsInsertedAndTheContextReadAroundTheCaretAndSelection) {
    ASSERT_EQ(focused.insertViaAX("Hello 世界 world"), FocusedElement::Write::taken);
    EXPECT_EQ(app.value("plain"), "Hello 世界 world");

    app.select("plain", 6, 2);
    DictationContext context = focused.context(1500);
    EXPECT_EQ(context.appName, "corvane-test-fields");
    EXPECT_EQ(context.windowTitle, "Corvane test fields");
    EXPECT_EQ(context.textBefore, "Hello ");
    EXPECT_EQ(context.selectedText, "世界");
    EXPECT_EQ(context.textAfter, " world");
    EXPECT_EQ(focused.selectedText(app.pid()), "世界");

    // The selection is replaced; a character beyond the first plane is two units to Qt.
    ASSERT_EQ(focused.insertViaAX("😀 there"), FocusedElement::Write::taken);
    EXPECT_EQ(app.value("plain"), "Hello 😀 there world");
    auto handle = focused.currentHandle();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->value(), "Hello 😀 there world");
    EXPECT_EQ(handle->caret(), 14); // after the insertion, in UTF-16 units

    app.select("plain", 9, 5); // Qt counts the emoji as two
    context = focused.context(1500);
    EXPECT_EQ(context.textBefore, "Hello 😀 ");
    EXPECT_EQ(context.selectedText, "there");
    EXPECT_EQ(context.textAfter, " world");

    app.select("plain", 5, 0);
    context = focused.context(3);
    EXPECT_EQ(context.textBefore, "llo");
    EXPECT_EQ(context.textAfter, " 😀");
    EXPECT_EQ(context.selectedText, std::nullopt);

    // Budgets whose runs end inside the emoji: its half is never taken for a character.
    context = focused.context(2);
    EXPECT_EQ(context.textBefore, "lo");
    EXPECT_EQ(context.textAfter, " ");
    app.select("plain", 9, 0);
    context = focused.context(2);
    EXPECT_EQ(context.textBefore, " ");
    EXPECT_EQ(context.textAfter, "th");
    auto field = focused.currentHandle();
    ASSERT_TRUE(field);
    EXPECT_EQ(FocusedElement::textBeforeCaret(*field->element), " ");
    app.select("plain", 8, 0);
    EXPECT_EQ(FocusedElement::textBeforeCaret(*field->element), "😀");
}

// However long the field, a write asks for none of its text (the caret's position and the field's
// length tell whether it was taken), asks for the states of the field once for the focus and once for
// the write, and never walks up to the application for its toolkit (whether it counts UTF-16 units).
TEST_F(FocusedElementDesktopTest, AWriteIntoALongFieldReadsNoneOfItsText) {
    std::string longText;
    while (longText.size() < 20'000) longText += "line 😀 of a long field "; // below the field's 32,767 units
    ASSERT_EQ(focused.insertViaAX(longText), FocusedElement::Write::taken);
    testing::AccessibilityBusMonitor monitor;
    ASSERT_TRUE(monitor.isMonitoring());
    for (const char* word : {" one", " two"}) ASSERT_EQ(focused.insertViaAX(focused.look(), word), FocusedElement::Write::taken);
    EXPECT_EQ(app.value("plain"), longText + " one two");
    std::map<std::string, int> asked;
    std::int64_t unitsRead = 0;
    for (const auto& request : monitor.taken()) {
        ++asked[request.member];
        unitsRead += request.length;
    }
    EXPECT_EQ(unitsRead, 0);
    EXPECT_EQ(asked["GetText"], 0);
    EXPECT_EQ(asked["GetState"], 4);
    EXPECT_EQ(asked["Parent"], 0);
    EXPECT_EQ(asked["InsertText"], 2);
}

TEST_F(FocusedElementDesktopTest, APasswordFieldIsASecureContext) {
    EXPECT_FALSE(focused.isSecureContext());
    app.focus("password");
    ASSERT_TRUE(waitUntil([this] { return focused.isSecureContext(); }));
    EXPECT_EQ(focused.focusKind(), Kind::text());
    app.focus("plain");
    EXPECT_TRUE(waitUntil([this] { return !focused.isSecureContext(); }));
}

TEST_F(FocusedElementDesktopTest, TheScreenSaversLockIsASecureContext) {
    EXPECT_FALSE(workspace->isScreenLocked());
    LockedScreenSaver screenSaver;
    EXPECT_TRUE(workspace->isScreenLocked());
    EXPECT_TRUE(focused.isSecureContext());
    // Each question over the same connection: a new one would cost a handshake with the bus each time.
    const auto askers = screenSaver.askers();
    ASSERT_EQ(askers.size(), 2u);
    EXPECT_EQ(askers[0], askers[1]);
}

// A password prompt of another program takes the whole keyboard while it asks.
TEST_F(FocusedElementDesktopTest, AnotherClientHoldingTheKeyboardIsASecureContext) {
    EXPECT_FALSE(workspace->isKeyboardGrabbed());
    Display* prompt = XOpenDisplay(nullptr);
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(XGrabKeyboard(prompt, DefaultRootWindow(prompt), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(prompt, False);
    EXPECT_TRUE(workspace->isKeyboardGrabbed());
    EXPECT_TRUE(focused.isSecureContext());
    XCloseDisplay(prompt); // the grab ends with its client
    EXPECT_TRUE(waitUntil([this] { return !focused.isSecureContext(); }));
}

TEST_F(FocusedElementDesktopTest, FieldsThatDoNotTakeAWrite) {
    app.focus("stubborn");
    ASSERT_TRUE(waitUntil([this] { return focused.currentHandle() && focused.currentHandle()->value() == ""; }));
    EXPECT_EQ(focused.insertViaAX("ignored"), FocusedElement::Write::notTaken);
    EXPECT_EQ(app.value("stubborn"), "");

    app.focus("terminal"); // read-only to the accessibility service
    ASSERT_TRUE(waitUntil([this] {
        auto handle = focused.currentHandle();
        return handle && !handle->element->isEditable();
    }));
    EXPECT_EQ(focused.insertViaAX("refused"), FocusedElement::Write::notTaken);
    EXPECT_EQ(app.value("terminal"), "");
}

// A program that ends while its tree is searched fails every request after that; the search passes
// over it, and the next question is answered.
TEST_F(FocusedElementDesktopTest, AProgramThatEndsDuringASearchIsPassedOver) {
    testing::DesktopTestApp document({"--identity", "corvane-test-document", "--paragraphs", "10000"});
    ASSERT_TRUE(document.isReady());
    testing::DesktopTestApp front({"--identity", "corvane-test-front"});
    ASSERT_TRUE(front.isReady());
    ASSERT_TRUE(waitUntil([&] { return accessibility->focusedElement(front.pid()) != nullptr; }));
    // The document's window lost the focus, so it is searched, and that takes far longer than this.
    std::thread ending([pid = document.pid()] {
        std::this_thread::sleep_for(1s);
        ::kill(pid, SIGKILL);
    });
    EXPECT_EQ(accessibility->focusedElement(document.pid()), nullptr);
    ending.join();
    EXPECT_NE(accessibility->focusedElement(front.pid()), nullptr);
}

// The focus is followed from the service's events, between fields and into a new window, and found
// below a document far too large to search. (Without a window manager, X refuses to give the focus
// back to an older window, so the way back is not tried here.)
TEST_F(FocusedElementDesktopTest, TheFocusIsFollowedBetweenFieldsAndWindows) {
    auto focusIsOn = [this](pid_t pid, const std::string& field) {
        return waitUntil([&] {
            auto frontmost = workspace->frontmostApplication();
            auto handle = focused.currentHandle();
            return frontmost && frontmost->pid == pid && handle && handle->element->name() == field;
        });
    };
    app.focus("stubborn");
    EXPECT_TRUE(focusIsOn(app.pid(), "stubborn"));

    testing::DesktopTestApp document({"--identity", "corvane-test-document", "--paragraphs", "10000"});
    ASSERT_TRUE(document.isReady());
    EXPECT_TRUE(focusIsOn(document.pid(), "plain"));
    EXPECT_EQ(focused.context(1500).appName, "corvane-test-document");

    document.focus("password");
    EXPECT_TRUE(focusIsOn(document.pid(), "password"));
    EXPECT_TRUE(focused.isSecureContext());
    document.focus("stubborn");
    EXPECT_TRUE(focusIsOn(document.pid(), "stubborn"));
    EXPECT_FALSE(focused.isSecureContext());
}

} // namespace
} // namespace tarvish
