// Dictations into a page of Debian's Chromium on a private desktop with a private audio server (as
// DictationEndToEndTests), with the browser's accessibility switched on as an assistive technology
// would have it, and as the browser has it by itself (it may describe its pages only once asked, and
// then only in part). What arrived is read back from the page itself, which sends its fields to a
// server of the test's.

#include "Tarvish/ApplicationDictation.h"

#include "Support/BrowserPage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Activity = DictationController::Activity;
using testing::controlRightKey;
using testing::pumpUntil;
using testing::TestBrowser;

// The quit of a DictationDesk (cancelForQuit, then its end) must be over within this bound, as the
// application's quit is; the test program ends with a failure when it is not.
constexpr auto quitBound = 10s;

// Ends the process when it is still alive `bound` from now: a quit that hangs hangs for good.
class Watchdog {
public:
    Watchdog(std::chrono::seconds bound, std::string what) : what_(std::move(what)) {
        thread_ = std::thread([this, bound] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, bound, [this] { return done_; })) {
                std::fprintf(stderr, "%s did not end within its bound\n", what_.c_str());
                std::_Exit(1);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// The quit as the application makes it: the desk ends the dictation, then goes.
void quitWithinBound(std::unique_ptr<testing::DesktopDictation>& desktop) {
    Watchdog watchdog(quitBound, "the quit after a dictation into the browser");
    bool settled = false;
    desktop->desk.cancelForQuit([&] { settled = true; });
    EXPECT_TRUE(pumpUntil([&] { return settled; }, 10000));
    desktop.reset();
}

// One browser per accessibility setting for the whole program: a browser takes seconds to start.
class BrowserDictationTest : public ::testing::TestWithParam<TestBrowser::Accessibility> {
protected:
    static void SetUpTestSuite() { testing::prepareDesktopDictationFolders(); }
    static void TearDownTestSuite() { browsers().clear(); }

    struct Browser {
        testing::BrowserPage page;
        std::unique_ptr<TestBrowser> browser;
    };
    static std::map<TestBrowser::Accessibility, std::unique_ptr<Browser>>& browsers() {
        static std::map<TestBrowser::Accessibility, std::unique_ptr<Browser>> all;
        return all;
    }

    void SetUp() override {
        const auto problem = desktop->ready();
        ASSERT_FALSE(problem) << *problem;
        auto& running = browsers()[GetParam()];
        if (!running) {
            running = std::make_unique<Browser>();
            running->browser = std::make_unique<TestBrowser>(GetParam(), running->page.url());
        }
        browser = running.get();
        ASSERT_TRUE(browser->page.loaded(60s)) << "the page never loaded";
    }

    // The browser's window has the keyboard focus, and within it the field holds `text` with the caret
    // after it.
    bool focusOn(const std::string& field, const std::string& text) {
        if (!browser->page.prepare(field, text)) return false;
        auto workspace = Workspace::system();
        return pumpUntil([&] {
            testing::focusWindowOf(browser->browser->pid());
            const auto front = workspace->frontmostApplication();
            return front && front->pid == browser->browser->pid();
        }, 5000);
    }

    // More rows than a test dictates.
    std::vector<HistoryItem> history() { return desktop->app.history.recent(20); }

    // One dictation into the page's field, which holds `before` with the caret after it and then
    // exactly `expected`; a history row is written for it.
    void dictateInto(const std::string& field, const std::string& before, const std::string& expected) {
        ASSERT_TRUE(focusOn(field, before)) << field;
        const std::size_t rows = history().size();
        ASSERT_TRUE(desktop->pressAndSay(hello)) << field;
        desktop->keyboard.release(controlRightKey);
        EXPECT_TRUE(pumpUntil([&] { return browser->page.value(field) == expected; }, 30000))
            << field << ": " << browser->page.value(field);
        ASSERT_TRUE(desktop->is(Activity::idle, 10000)) << field;
        ASSERT_TRUE(pumpUntil([&] { return history().size() == rows + 1; }, 5000)) << field;
        EXPECT_EQ(history()[0].bundleID, TestBrowser::identifier) << field;
    }

    testing::CleanupService cleanup;
    std::unique_ptr<testing::DesktopDictation> desktop = std::make_unique<testing::DesktopDictation>(cleanup.rewriter());
    Browser* browser = nullptr;
    const std::vector<float> hello = testing::recording("hello");
};

TEST_P(BrowserDictationTest, TheTextLandsInATextareaAndAnInputAndTheQuitEndsInTime) {
    dictateInto("area", "Dear ", "Dear hello");
    EXPECT_EQ(history()[0].text, "hello");
    dictateInto("line", "", "hello");
    quitWithinBound(desktop);
}

TEST_P(BrowserDictationTest, ACleanedUpReplyLandsExactlyInEveryKeyboardLayout) {
    cleanup.answer(*desktop, "Grüße aus Zürich — 你好，世界 ✓");
    dictateInto("area", "", "Grüße aus Zürich — 你好，世界 ✓");
    cleanup.answer(*desktop, "yz qa Wm 123 äöü");
    // Chosen while Corvane runs, some with the paste's V elsewhere, or in the second of two groups, or
    // with no key for "v" at all (Russian alone), where the paste is Shift+Insert.
    struct Case {
        const char* arguments;
        int group;
    };
    for (const auto& [arguments, group] : {Case{"de", 0}, Case{"fr", 0}, Case{"us -variant dvorak", 0},
                                           Case{"fr -variant bepo", 0}, Case{"-layout us,us -variant ,dvorak", 1},
                                           Case{"ru", 0}}) {
        testing::KeyboardLayout switched(arguments, group);
        dictateInto("line", "", "yz qa Wm 123 äöü"); // the dictation key is pressed in that layout too
    }
}

INSTANTIATE_TEST_SUITE_P(Accessibility, BrowserDictationTest,
                         ::testing::Values(TestBrowser::Accessibility::forcedOn, TestBrowser::Accessibility::browsersChoice),
                         [](const auto& info) {
                             return info.param == TestBrowser::Accessibility::forcedOn ? "ForcedOn" : "BrowsersChoice";
                         });

} // namespace
} // namespace tarvish
