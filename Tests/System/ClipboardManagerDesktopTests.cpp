// What the clipboard holds at its end, met by the clipboard manager of a Debian desktop (the Xfce
// settings daemon, scripts/test-env/xfce-clipboard-manager.sh), which asks for every format at once.

#include "TarvishCore/Platform/Linux/X11Clipboard.h"

#include "Support/DesktopTestApp.h"
#include "Support/Eventually.h"
#include "Support/ManualExecutor.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;

// At its end (a quit, an update's or a language's restart), what the clipboard gives back for the user
// goes to the manager whole: the small formats and one far beyond a single transfer.
TEST(ClipboardManagerDesktop, TakesEveryFormatOfTheUsersClipboardAtTheEnd) {
    testing::ManualExecutor mainThread;
    testing::DesktopTestApp app;
    std::string large;
    for (int line = 0; large.size() < 3'000'000; ++line) large += "line " + std::to_string(line) + " 行\n";
    const ClipboardItem users = {{"text/plain", large},
                                 {"text/html", "<b>copied</b> earlier"},
                                 {"application/x-corvane-test", std::string("\x00\x01\xfe\xff", 4)}};
    app.copy(users);
    {
        X11Clipboard ending(mainThread);
        ASSERT_TRUE(ending.isConnected());
        const auto saved = ending.snapshot(Selection::clipboard);
        ASSERT_TRUE(saved);
        ending.restore(Selection::clipboard, *saved);
    }
    ClipboardItem seen;
    EXPECT_TRUE(testing::eventually([&] { return (seen = app.clipboard()) == users; }, 10s))
        << seen.size() << " formats, text of " << (seen.contains("text/plain") ? seen.at("text/plain").size() : 0)
        << " bytes";
}

// A text marked secret (one put on the clipboard while a password field had the focus, or a dictation
// left there for the user) is never offered by the manager after the end.
TEST(ClipboardManagerDesktop, NeverGetsASecret) {
    testing::ManualExecutor mainThread;
    testing::DesktopTestApp app;
    {
        X11Clipboard ending(mainThread);
        ASSERT_TRUE(ending.isConnected());
        ASSERT_TRUE(ending.setTransientText(Selection::clipboard, "hunter2", {}));
        ASSERT_TRUE(testing::eventually([&] { return app.clipboard().contains("text/plain"); }, 5s));
    }
    std::this_thread::sleep_for(1s); // a manager that took it would offer it by now
    EXPECT_EQ(app.clipboard(), ClipboardItem{});
}

} // namespace
} // namespace tarvish
