// The desktop's opener, xdg-open, handing addresses to a stand-in browser named by $BROWSER (the
// opener's choice outside a known desktop session).
#include "Support/LogTail.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/URLOpener.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;

// Each test gets its own folder with a script as the browser. The script writes the address it was
// given to the file "opened", which opened() waits for.
class XdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        // With any of these set, xdg-open could take the session for a known desktop and use that
        // desktop's opener instead of $BROWSER.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "LXQT_SESSION_CONFIG", "DBUS_SESSION_BUS_ADDRESS"})
            ::unsetenv(name);
        const auto browser = folder / "browser";
        // Written under another name and then moved into place, so a reader finds either no file
        // or the whole address.
        Files::writeAtomically(browser, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                        "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        ::setenv("BROWSER", browser.c_str(), 1);
        // A command that slipped through a shell would run here.
        std::filesystem::current_path(folder.path());
    }

    // Polls every 10 ms because the browser runs in another process; nullopt means that nothing
    // was opened in the given time.
    std::optional<std::string> opened(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto text = Files::read(folder / "opened")) return text;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    testing::TemporaryFolder folder;
};

TEST_F(XdgOpen, HandsTheAddressOverUnchangedAndNeverToAShell) {
    // Command substitution, quotes, semicolons and ampersands: a shell that evaluated this text
    // would create the file "pwned" in the current folder.
    const std::string url = "https://example.test/auth?callback_url=http://localhost:4711/callback"
                            "&x=$(touch+pwned)&y=';touch+pwned;'";
    URLOpener::system()->open(url);
    EXPECT_EQ(opened(10s), url);
    // Checked only after the address has arrived, when the browser script has already run.
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

TEST_F(XdgOpen, TextThatIsNotAnAddressIsNotOpened) {
    testing::LogTail log;
    std::atomic<bool> failed = false;
    // Handed on as it is, this would be an option to xdg-open rather than an address.
    URLOpener::system()->open("--help", [&] { failed = true; });
    EXPECT_EQ(opened(300ms), std::nullopt);
    EXPECT_TRUE(failed);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"browser: not an absolute address, not opened"});
}

// A desktop without a browser: xdg-open finds nothing that opens the address, and the caller is told.
TEST_F(XdgOpen, NoBrowserToOpenTheAddressIsReported) {
    ::setenv("BROWSER", (folder / "no-such-browser").c_str(), 1);
    // The report may come from another thread, so the test waits on a future. A promise can be set
    // only once, so a second report would throw.
    std::promise<void> failed;
    URLOpener::system()->open("https://example.test/auth", [&] { failed.set_value(); });
    EXPECT_EQ(failed.get_future().wait_for(10s), std::future_status::ready);
}

} // namespace
} // namespace tarvish
