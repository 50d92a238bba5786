// Dictations into xterm on a private desktop with a private audio server (as DictationEndToEndTests),
// as it comes (no Ctrl+Shift+V there: it pastes the primary selection with Shift+Insert) and with the
// Ctrl+Shift+V binding that users add. The terminal runs a program that writes what it reads to a file:
// the test reads that, and the user's clipboard and selection as another application sees them.

#include "Tarvish/ApplicationDictation.h"

#include "Support/TestTerminal.h"
#include "TarvishCore/Support/Localization.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using Activity = DictationController::Activity;
using testing::controlRightKey;
using testing::pumpUntil;
using testing::TestTerminal;

const ClipboardItem usersText = {{"text/plain", "copied earlier"}, {"text/html", "<b>copied</b> earlier"}};
const ClipboardItem usersSelection = {{"text/plain", "selected earlier"}};

// A picture as big as a screenshot: it goes out and comes back by the incremental protocol.
ClipboardItem usersImage() {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    for (std::size_t at = 0; png.size() < 3'000'000; ++at) png += static_cast<char>((at * 7919) % 251);
    return {{"image/png", png}};
}

class TerminalDictationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::prepareDesktopDictationFolders(); }
    void SetUp() override {
        const auto problem = desktop.ready();
        ASSERT_FALSE(problem) << *problem;
    }

    // The user's own clipboard and selection, copied in another application.
    void userCopies(const ClipboardItem& clipboard) {
        testing::focusWindowOf(fields.pid());
        fields.copy(clipboard);
        fields.copy(usersSelection, Selection::primary);
    }

    // One dictation into the terminal, which then holds exactly `expected`.
    void dictateInto(TestTerminal& terminal, const std::string& expected) {
        ASSERT_TRUE(terminal.isReady());
        terminal.clear();
        auto workspace = Workspace::system();
        ASSERT_TRUE(pumpUntil([&] {
            testing::focusWindowOf(terminal.pid());
            const auto front = workspace->frontmostApplication();
            return front && front->pid == terminal.pid();
        }, 5000));
        const std::size_t rows = history().size();
        ASSERT_TRUE(desktop.pressAndSay(hello));
        desktop.keyboard.release(controlRightKey);
        EXPECT_TRUE(pumpUntil([&] { return terminal.received() == expected; }, 30000)) << terminal.received();
        ASSERT_TRUE(desktop.is(Activity::idle, 10000));
        EXPECT_EQ(desktop.desk.hud().model().phase(), HUDPhase::done(L10n::tr("已插入"))) << "pasted, not left to the user";
        ASSERT_TRUE(pumpUntil([&] { return history().size() == rows + 1; }, 5000));
        EXPECT_EQ(history()[0].bundleID, "XTerm");
    }

    // Another application sees each of these formats on the selection again, with its bytes (within
    // a bound: toolkits learn of a new owner a moment after the change). Its toolkit may add names of
    // its own for them.
    bool holds(Selection selection, const ClipboardItem& expected) {
        return pumpUntil([&] {
            const ClipboardItem seen = fields.clipboard(selection);
            return std::all_of(expected.begin(), expected.end(), [&](const auto& format) {
                const auto found = seen.find(format.first);
                return found != seen.end() && found->second == format.second;
            });
        }, 5000);
    }

    std::vector<HistoryItem> history() { return desktop.app.history.recent(5); }

    testing::CleanupService cleanup;
    testing::DesktopDictation desktop{cleanup.rewriter()};
    testing::DesktopTestApp& fields = desktop.fields;
    const std::vector<float> hello = testing::recording("hello");
};

TEST_F(TerminalDictationTest, StockXtermGetsTheTextAndTheUsersClipboardAndSelectionComeBack) {
    TestTerminal terminal;
    userCopies(usersText);
    dictateInto(terminal, "hello");
    EXPECT_TRUE(holds(Selection::clipboard, usersText));
    EXPECT_TRUE(holds(Selection::primary, usersSelection));

    const ClipboardItem image = usersImage();
    userCopies(image);
    dictateInto(terminal, "hello");
    EXPECT_TRUE(holds(Selection::clipboard, image)) << "the image did not come back";
    EXPECT_TRUE(holds(Selection::primary, usersSelection));
}

TEST_F(TerminalDictationTest, XtermWithTheUsersControlShiftVBindingGetsTheText) {
    TestTerminal terminal(TestTerminal::Keys::controlShiftVAdded);
    userCopies(usersText);
    dictateInto(terminal, "hello");
    EXPECT_TRUE(holds(Selection::clipboard, usersText));
}

TEST_F(TerminalDictationTest, ACleanedUpReplyArrivesExactlyInEveryKeyboardLayout) {
    TestTerminal terminal;
    cleanup.answer(desktop, "Grüße aus Zürich — 你好，世界 ✓");
    dictateInto(terminal, "Grüße aus Zürich — 你好，世界 ✓");
    cleanup.answer(desktop, "yz qa Wm 123 äöü");
    for (const char* layout : {"de", "fr"}) {
        testing::KeyboardLayout switched(layout);
        dictateInto(terminal, "yz qa Wm 123 äöü"); // the dictation key is pressed in that layout too
    }
}

} // namespace
} // namespace tarvish
