// Dictations into terminals on a private desktop with a private audio server (as DictationEndToEndTests):
// xterm as it comes (no Ctrl+Shift+V there: it pastes the primary selection with Shift+Insert) and with
// the Ctrl+Shift+V binding that users add, and LXDE's lxterminal, a VTE terminal. The terminal runs a
// program that writes what it reads to a file: the test reads that, and the user's clipboard and
// selection as another application sees them. And GNU Emacs, no terminal but an editor of the same
// tradition, whose Ctrl+V scrolls.

#include "Tarvish/ApplicationDictation.h"

#include "Support/BuildTree.h"
#include "Support/ChildProcess.h"
#include "Support/Eventually.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestTerminal.h"
#include "TarvishCore/Support/Files.h"
#include "Tarvish/Dictation/DictationTexts.h"
#include "TarvishCore/Support/Localization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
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

// Every core of the machine busy for the life of this object, with a loop each that never ends.
class BusyCores {
public:
    BusyCores() {
        for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core)
            loops_.push_back(std::make_unique<testing::ChildProcess>("/bin/sh", std::vector<std::string>{"-c", "while :; do :; done"}));
    }

private:
    std::vector<std::unique_ptr<testing::ChildProcess>> loops_; // each killed with its object
};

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

    bool inFront(pid_t pid) {
        auto workspace = Workspace::system();
        return pumpUntil([&] {
            testing::focusWindowOf(pid);
            const auto front = workspace->frontmostApplication();
            return front && front->pid == pid;
        }, 5000);
    }

    // One dictation into the terminal, which then holds exactly `expected`.
    void dictateInto(TestTerminal& terminal, const std::string& expected) {
        ASSERT_TRUE(terminal.isReady());
        terminal.clear();
        ASSERT_TRUE(inFront(terminal.pid()));
        const std::size_t rows = history().size();
        ASSERT_TRUE(desktop.pressAndSay(hello));
        desktop.keyboard.release(controlRightKey);
        EXPECT_TRUE(pumpUntil([&] { return terminal.received() == expected; }, 30000)) << terminal.received();
        ASSERT_TRUE(desktop.is(Activity::idle, 10000));
        EXPECT_EQ(desktop.desk.hud().model().phase(), HUDPhase::done(L10n::tr("已插入"))) << "pasted, not left to the user";
        ASSERT_TRUE(pumpUntil([&] { return history().size() == rows + 1; }, 5000));
        EXPECT_EQ(history()[0].bundleID, terminal.identifier());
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

    // More rows than a test dictates.
    std::vector<HistoryItem> history() { return desktop.app.history.recent(20); }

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
    TestTerminal terminal(TestTerminal::Kind::xtermWithControlShiftV);
    userCopies(usersText);
    dictateInto(terminal, "hello");
    EXPECT_TRUE(holds(Selection::clipboard, usersText));
}

// A VTE terminal, as it comes and under a window class that no table names, where only its description
// on the accessibility bus says what it is: its own paste keys, never a Ctrl+V that its program reads
// as ^V (bash's quoted insert, which swallows the user's next key).
TEST_F(TerminalDictationTest, LxterminalGetsTheTextWithItsOwnPasteKeysAndNoStrayControlV) {
    for (const std::string windowClass : {"", "Shellish"}) {
        TestTerminal terminal(TestTerminal::Kind::lxterminal, windowClass);
        userCopies(usersText);
        dictateInto(terminal, "hello");
        EXPECT_TRUE(holds(Selection::clipboard, usersText)) << terminal.identifier();
    }
}

// GNOME Terminal asks for the clipboard's formats at each change and ignores its paste keys until it has
// them: on a machine whose every core is busy, it gets to keys sent at once before its answer.
TEST_F(TerminalDictationTest, GnomeTerminalGetsEveryDictationWhileEveryCoreIsBusy) {
    TestTerminal terminal(TestTerminal::Kind::gnomeTerminal);
    userCopies(usersText);
    dictateInto(terminal, "hello");
    BusyCores busy;
    for (int time = 0; time < 10 && !HasFatalFailure(); ++time) {
        SCOPED_TRACE("dictation " + std::to_string(time + 1));
        dictateInto(terminal, "hello");
    }
    EXPECT_TRUE(holds(Selection::clipboard, usersText));
}

// GNU Emacs, off the accessibility bus, visiting a file: the text lands once at the point, by its own
// paste keys (Ctrl+V scrolls there), and the user's clipboard comes back. Emacs writes its buffer to
// a file of the test's at every change.
TEST_F(TerminalDictationTest, EmacsGetsTheTextOnceAtThePointAndTheUsersClipboardComesBack) {
    testing::TemporaryFolder folder;
    const auto file = folder.path() / "letter.txt";
    const auto seen = folder.path() / "seen";
    Files::writeAtomically(file, "Dear , see you\n");
    const std::string watch = "(progn (goto-char 6) (add-hook 'after-change-functions (lambda (&rest _) (write-region nil nil \"" +
                              seen.string() + "\" nil 'quiet)) nil t) (write-region nil nil \"" + seen.string() + "\" nil 'quiet))";
    testing::ChildProcess emacs("/usr/bin/emacs", {"-Q", "--geometry", "80x12", file.string(), "--eval", watch});
    ASSERT_TRUE(testing::eventually([&] { return Files::read(seen).has_value(); }, 20s)) << "Emacs did not start";
    userCopies(usersText);
    ASSERT_TRUE(inFront(emacs.pid()));
    const std::size_t rows = history().size();
    ASSERT_TRUE(desktop.pressAndSay(hello));
    desktop.keyboard.release(controlRightKey);
    EXPECT_TRUE(pumpUntil([&] { return Files::read(seen) == "Dear hello, see you\n"; }, 30000)) << Files::read(seen).value_or("");
    ASSERT_TRUE(desktop.is(Activity::idle, 10000));
    EXPECT_EQ(desktop.desk.hud().model().phase(), HUDPhase::done(L10n::tr("已插入")));
    ASSERT_TRUE(pumpUntil([&] { return history().size() == rows + 1; }, 5000));
    EXPECT_TRUE(holds(Selection::clipboard, usersText));
    testing::pumpFor(1000);
    EXPECT_EQ(Files::read(seen), "Dear hello, see you\n") << "pasted again";
}

// Chosen while Corvane runs: the paste keys are where the layout and group in use put them, in a
// terminal that reads the clipboard with Ctrl+Shift+V.
TEST_F(TerminalDictationTest, ThePasteKeysFollowALayoutChosenWhileCorvaneRuns) {
    TestTerminal terminal(TestTerminal::Kind::lxterminal);
    dictateInto(terminal, "hello");
    struct Case {
        const char* arguments;
        int group;
    };
    for (const auto& [arguments, group] : {Case{"us -variant dvorak", 0}, Case{"fr -variant bepo", 0},
                                           Case{"-layout us,us -variant ,dvorak", 1}}) {
        testing::KeyboardLayout switched(arguments, group);
        dictateInto(terminal, "hello");
    }
}

// The user goes to another window while the paste reads the user's clipboard before its keys (a busy
// owner answers late): the keys do not follow into that window, and the text is parked as for a switch
// during processing.
TEST_F(TerminalDictationTest, AWindowChosenJustBeforeThePasteKeysGetsNoKeysAndTheTextIsParked) {
    TestTerminal terminal;
    ASSERT_TRUE(terminal.isReady());
    fields.focus("plain");
    testing::ChildProcess owner(testing::buildTree::clipboardOwner, {"--waits-for-go"});
    ASSERT_EQ(owner.readLine(5s), "ready");
    ASSERT_TRUE(inFront(terminal.pid()));
    const std::size_t rows = history().size();
    ASSERT_TRUE(desktop.pressAndSay(hello));
    desktop.keyboard.release(controlRightKey);
    ASSERT_TRUE(pumpUntil([&] { return owner.readLine(10ms) == "asked"; }, 30000)) << "the paste never read the clipboard";
    EXPECT_TRUE(inFront(fields.pid()));
    owner.write("go\n");
    ASSERT_TRUE(pumpUntil([&] { return history().size() == rows + 1; }, 10000));
    ASSERT_TRUE(desktop.is(Activity::idle, 10000));
    EXPECT_EQ(desktop.desk.hud().model().parkReason, DictationTexts::parkReason(DictationTexts::Parked::switchedWindows));
    testing::pumpFor(1000);
    EXPECT_EQ(fields.value("plain"), "") << "the keys followed the user into the other window";
    EXPECT_EQ(terminal.received(), "");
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
