// Text insertion on a private desktop: the test application's Qt fields over AT-SPI, the X11
// clipboard and synthetic pastes through XTest.

#include "TarvishCore/Platform/Linux/X11Clipboard.h"
#include "TarvishCore/Support/SerialQueue.h"
#include "TarvishCore/System/TextInserter.h"

#include "Support/BrowserPage.h"
#include "Support/BuildTree.h"
#include "Support/ChildProcess.h"
#include "Support/DesktopTestApp.h"
#include "Support/Eventually.h"
#include "Support/ManualExecutor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Method = TextInserter::Method;

const ClipboardItem usersClipboard = {{"text/plain", "copied earlier"},
                                      {"text/html", "<b>copied</b> earlier"},
                                      {"application/x-corvane-test", std::string("\x00\x01\xfe\xff", 4)}};

// What corvane-test-clipboard-owner offers, in each of its formats.
const ClipboardItem ownersClipboard = {{"UTF8_STRING", "copied by the owner"},
                                       {"text/plain", "copied by the owner"},
                                       {"text/html", "copied by the owner"}};

// The clipboard (or the primary selection) as the application sees it once it has caught up with
// `expected`, or as it last saw it. Toolkits learn of a new owner from a note of the server that they
// handle a moment after the change; until then they may list the previous owner's formats and ask the
// new owner for them.
ClipboardItem settledClipboard(testing::DesktopTestApp& app, const ClipboardItem& expected,
                               Selection selection = Selection::clipboard) {
    ClipboardItem seen;
    testing::eventually([&] { return (seen = app.clipboard(selection)) == expected; }, 5s);
    return seen;
}

class TextInsertionDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(clipboard.isConnected()); }

    // Starts the test application and waits until its focused field is seen.
    std::unique_ptr<testing::DesktopTestApp> launch(const std::vector<std::string>& arguments = {}) {
        auto app = std::make_unique<testing::DesktopTestApp>(arguments);
        EXPECT_TRUE(mainThread.runUntil([&] {
            auto frontmost = workspace->frontmostApplication();
            return frontmost && frontmost->pid == app->pid() && focusedElement.focusKind() == FocusedElement::FocusKind::text();
        }, 10s)) << "the test application's fields never reached the accessibility service";
        return app;
    }

    std::optional<Method> insert(const std::string& text, const std::optional<std::string>& bundleID = {}) {
        std::optional<Method> result;
        inserter.insert(text, bundleID, [&](Method method) { result = method; });
        mainThread.runUntil([&] { return result.has_value(); }, 15s);
        return result;
    }

    // corvane-test-clipboard-owner holds the clipboard, started with `arguments`.
    static std::unique_ptr<testing::ChildProcess> clipboardOwner(const std::vector<std::string>& arguments = {}) {
        auto owner = std::make_unique<testing::ChildProcess>(testing::buildTree::clipboardOwner, arguments);
        EXPECT_EQ(owner->readLine(5s), "ready");
        return owner;
    }
    // The clipboard as another client reads it.
    std::optional<ClipboardSnapshot> readByAnother() { return X11Clipboard(mainThread).snapshot(Selection::clipboard); }

    // corvane-test-two-connection-window, which reads its pastes through a second connection of its own.
    struct TwoConnectionWindow {
        explicit TwoConnectionWindow(int windows = 1)
            : process(testing::buildTree::twoConnectionWindow, {"--windows", std::to_string(windows)}),
              ready(process.readLine(5s) == "ready") {}
        bool isReady() const { return ready; }
        testing::ChildProcess process;
        bool ready;
    };
    // Its window `which` (from 1) has the keyboard focus, as the front application is seen.
    bool inFront(TwoConnectionWindow& windows, int which) {
        windows.process.write("focus " + std::to_string(which) + "\n");
        if (windows.process.readLine(5s) != "focused") return false;
        const std::string title = "Two connections " + std::to_string(which);
        return mainThread.runUntil([&] {
            auto frontmost = workspace->frontmostApplication();
            return frontmost && frontmost->pid == windows.process.pid() && frontmost->windowTitle == title;
        }, 5s);
    }

    testing::ManualExecutor mainThread;
    std::unique_ptr<Accessibility> accessibility = Accessibility::system();
    std::unique_ptr<Workspace> workspace = Workspace::system();
    std::unique_ptr<KeySynthesizer> keys = KeySynthesizer::system();
    FocusedElement focusedElement{*accessibility, *workspace};
    X11Clipboard clipboard{mainThread};
    SerialQueue desktop{"test.desktop"};
    TextInserter inserter{focusedElement, clipboard, *keys, SystemClock::shared(), mainThread, desktop};
};

TEST_F(TextInsertionDesktopTest, AFieldThatTakesWritesGetsTheTextDirectly) {
    auto app = launch();
    app->copy(usersClipboard);
    EXPECT_EQ(insert("Hello 世界"), Method::accessibility);
    EXPECT_EQ(app->value("plain"), "Hello 世界");
    EXPECT_EQ(app->clipboard(), usersClipboard); // untouched
}

TEST_F(TextInsertionDesktopTest, APasteGivesBackEveryFormatOfTheUsersClipboard) {
    auto app = launch();
    app->copy(usersClipboard);
    app->focus("stubborn");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(insert("pasted 文字"), Method::paste);
    // The application took the text and was done reading: no need to wait for the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, TextInserter::pasteOverBound);
    EXPECT_EQ(app->value("stubborn"), "pasted 文字");
    EXPECT_EQ(settledClipboard(*app, usersClipboard), usersClipboard);
}

TEST_F(TextInsertionDesktopTest, AnEmptyClipboardIsEmptyAgainAfterThePaste) {
    auto app = launch();
    // The clipboard manager may offer what an earlier test's application left: ours to give up.
    ASSERT_TRUE(clipboard.setTransientText(Selection::clipboard, "to be given up", {}));
    clipboard.restore(Selection::clipboard, {});
    ASSERT_EQ(settledClipboard(*app, {}), ClipboardItem{});
    app->focus("stubborn");
    EXPECT_EQ(insert("from an empty clipboard"), Method::paste);
    EXPECT_EQ(app->value("stubborn"), "from an empty clipboard");
    EXPECT_EQ(settledClipboard(*app, {}), ClipboardItem{});
}

// The desktop's clipboard manager (scripts/test-env/with-desktop.sh) reads every new text at once; only
// the focused application's own read is the paste. Without it the text may still come, and stays offered.
TEST_F(TextInsertionDesktopTest, APasteTheFocusedApplicationNeverReadIsNotReportedAsInserted) {
    auto app = launch();
    app->copy(usersClipboard);
    app->focus("terminal"); // takes no Control-V: the pasted text is never taken
    EXPECT_EQ(insert("never taken"), Method::unconfirmed);
    EXPECT_EQ(app->value("terminal"), "");
    EXPECT_TRUE(testing::eventually([&] {
        const auto seen = app->clipboard();
        return seen.contains("text/plain") && seen.at("text/plain") == "never taken";
    }, 5s));

    std::optional<Method> result;
    const auto before = clipboard.changeCount(Selection::clipboard);
    inserter.insert("never taken either", std::nullopt, [&](Method method) { result = method; });
    // The user copies once the desktop worker has put the pasted text on the clipboard.
    ASSERT_TRUE(testing::eventually([&] { return clipboard.changeCount(Selection::clipboard) > before; }, 5s));
    const ClipboardItem copiedNow = {{"text/plain", "copied just now"}};
    app->copy(copiedNow);
    ASSERT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 5s));
    EXPECT_EQ(result, Method::unconfirmed);
    EXPECT_EQ(settledClipboard(*app, copiedNow), copiedNow);
}

TEST_F(TextInsertionDesktopTest, ATerminalOfTheVTEKindIsPastedIntoWithControlShiftV) {
    auto terminal = launch({"--identity", "Gnome-terminal"});
    terminal->focus("terminal");
    EXPECT_EQ(insert("echo hi", "Gnome-terminal"), Method::paste);
    EXPECT_EQ(terminal->value("terminal"), "echo hi");
}

// The primary selection is another one than the clipboard: what is done to it leaves the clipboard be.
TEST_F(TextInsertionDesktopTest, ThePrimarySelectionTravelsBothWays) {
    auto app = launch();
    app->copy(usersClipboard);
    const ClipboardItem selected = {{"text/plain", "selected 文字"}};
    app->copy(selected, Selection::primary);
    const ClipboardSnapshot saved = clipboard.snapshot(Selection::primary).value_or(ClipboardSnapshot{});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().at("UTF8_STRING"), "selected 文字");

    const auto before = clipboard.changeCount(Selection::primary);
    clipboard.setTransientText(Selection::primary, "for the terminal", {});
    EXPECT_GT(clipboard.changeCount(Selection::primary), before);
    EXPECT_TRUE(testing::eventually([&] {
        const auto seen = app->clipboard(Selection::primary);
        return seen.contains("text/plain") && seen.at("text/plain") == "for the terminal";
    }, 5s));
    clipboard.restore(Selection::primary, saved);
    EXPECT_EQ(settledClipboard(*app, selected, Selection::primary), selected);
    EXPECT_EQ(app->clipboard(), usersClipboard);
}

// Chromium reads the clipboard's formats again after the text and drops the paste when the clipboard
// changed in between: the user's clipboard comes back only once it is done.
TEST_F(TextInsertionDesktopTest, ABrowserPageGetsThePasteAndTheUsersClipboardComesBack) {
    auto app = launch();
    app->copy(usersClipboard);
    testing::BrowserPage page;
    testing::TestBrowser browser(testing::TestBrowser::Accessibility::browsersChoice, page.url());
    ASSERT_TRUE(page.loaded(60s));
    ASSERT_TRUE(mainThread.runUntil([&] {
        auto frontmost = workspace->frontmostApplication();
        return frontmost && frontmost->pid == browser.pid();
    }, 10s)) << "the browser's window never had the keyboard focus";
    ASSERT_TRUE(page.prepare("area", "Dear "));
    EXPECT_EQ(insert("Ada", testing::TestBrowser::identifier), Method::paste);
    EXPECT_TRUE(testing::eventually([&] { return page.value("area") == "Dear Ada"; }, 5s)) << page.value("area");
    EXPECT_EQ(settledClipboard(*app, usersClipboard), usersClipboard);
}

// A busy browser's second reads come hundreds of milliseconds after its first, from another of its
// processes; here the focused application itself reads the clipboard again that late.
TEST_F(TextInsertionDesktopTest, AnApplicationThatReadsAgainAfterItsPasteStillFindsThePastedText) {
    auto app = launch();
    app->copy(usersClipboard);
    app->focus("stubborn");
    ClipboardItem readLater;
    std::thread reader([&] {
        // The paste follows the direct write, which the field ignored while it settled.
        std::this_thread::sleep_for(FocusedElement::settleBound + 300ms);
        readLater = app->clipboard();
    });
    const auto method = insert("pasted 文字");
    reader.join();
    EXPECT_EQ(method, Method::paste);
    EXPECT_EQ(app->value("stubborn"), "pasted 文字");
    EXPECT_TRUE(readLater.contains("text/plain") && readLater.at("text/plain") == "pasted 文字");
    EXPECT_EQ(settledClipboard(*app, usersClipboard), usersClipboard);
}

// An owner that answers each request half a second late (busy, or across a remote desktop) is waited for:
// every format it offered is back after the paste.
TEST_F(TextInsertionDesktopTest, AnOwnerThatAnswersLateGetsItsWholeClipboardBack) {
    auto app = launch();
    app->focus("stubborn");
    auto owner = clipboardOwner({"--answers-after", "500"});
    EXPECT_EQ(insert("pasted 文字"), Method::paste);
    EXPECT_EQ(app->value("stubborn"), "pasted 文字");
    EXPECT_EQ(readByAnother(), ClipboardSnapshot{ownersClipboard});
}

// The paste waits for each answer of the user's clipboard's owner, not for a bound on the whole copy:
// a rich copy (an office suite offers dozens of formats) answered format by format comes back whole,
// and an owner that hangs on one format costs that one and those after it, not the paste, as its
// text is read first.
TEST_F(TextInsertionDesktopTest, SlowOwnersArePastedOverAndGetBackWhatTheyAnswered) {
    ClipboardItem rich = ownersClipboard;
    for (int number = 4; number <= 30; ++number) rich["application/x-corvane-test-" + std::to_string(number)] = "copied by the owner";
    const ClipboardItem text = {{"UTF8_STRING", "copied by the owner"}, {"text/plain", "copied by the owner"}};
    const struct {
        std::vector<std::string> owner;
        ClipboardItem back;
    } cases[] = {{{"--formats", "30", "--answers-after", "150"}, rich}, {{"--ignores", "image/png"}, text}};
    auto app = launch();
    app->focus("stubborn");
    for (const auto& example : cases) {
        SCOPED_TRACE(example.owner.front());
        auto owner = clipboardOwner(example.owner);
        const std::string before = app->value("stubborn");
        EXPECT_EQ(insert("pasted 文字"), Method::paste);
        EXPECT_EQ(app->value("stubborn"), before + "pasted 文字");
        EXPECT_EQ(readByAnother(), ClipboardSnapshot{example.back});
    }
}

// A password manager's copy is marked secret and cleared by its owner after some seconds; once a paste
// has given it back, it is ours to clear, no later than such an owner would.
TEST_F(TextInsertionDesktopTest, ASecretGivenBackAfterAPasteIsGivenUpAtItsBound) {
    auto app = launch();
    const ClipboardItem secret = {{"text/plain", "hunter2"}, {X11Clipboard::sensitiveHintTarget, "secret"}};
    app->copy(secret);
    app->focus("stubborn");
    EXPECT_EQ(insert("pasted 文字"), Method::paste);
    const auto restored = std::chrono::steady_clock::now();
    EXPECT_EQ(settledClipboard(*app, secret), secret);
    EXPECT_TRUE(testing::eventually([&] { return app->clipboard().empty(); }, X11Clipboard::restoredSecretBound + 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - restored, X11Clipboard::restoredSecretBound - 1s);
}

// An owner that does not answer at all (stopped, as SIGSTOP leaves it): what it holds cannot be read, so
// the text is not pasted over it, and once it runs again its clipboard is still there.
TEST_F(TextInsertionDesktopTest, AStoppedOwnersClipboardIsNotPastedOver) {
    auto app = launch();
    app->focus("stubborn");
    auto owner = clipboardOwner();
    ASSERT_EQ(::kill(owner->pid(), SIGSTOP), 0);
    EXPECT_EQ(insert("not over it"), Method::notPasted);
    ::kill(owner->pid(), SIGCONT);
    EXPECT_EQ(app->value("stubborn"), "");
    EXPECT_EQ(readByAnother(), ClipboardSnapshot{ownersClipboard});
}

// Some toolkits' clipboards read through a second X connection of the application's own, with a window of
// its own: that read is the paste, told at once, and the user's clipboard comes back after it.
TEST_F(TextInsertionDesktopTest, AReadThroughAnotherConnectionOfTheFocusedProcessIsThePaste) {
    auto app = launch();
    app->copy(usersClipboard);
    TwoConnectionWindow reader;
    ASSERT_TRUE(reader.isReady());
    ASSERT_TRUE(inFront(reader, 1));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(insert("read elsewhere"), Method::paste);
    EXPECT_LT(std::chrono::steady_clock::now() - started, TextInserter::pasteBound);
    EXPECT_EQ(reader.process.readLine(5s), "pasted read elsewhere");
    EXPECT_EQ(settledClipboard(*app, usersClipboard), usersClipboard);
}

// While the paste waits on a slow owner of the user's clipboard, the user brings another window of the
// same process to the front: the keys would go there, so none are sent.
TEST_F(TextInsertionDesktopTest, AnotherWindowOfTheSameProcessBroughtToTheFrontIsASwitch) {
    TwoConnectionWindow windows(2);
    ASSERT_TRUE(windows.isReady());
    ASSERT_TRUE(inFront(windows, 1));
    auto owner = clipboardOwner({"--waits-for-go"});
    const auto focus = focusedElement.look();
    std::optional<Method> result;
    inserter.insert("meant for the first", std::nullopt, [&](Method method) { result = method; }, focus);
    ASSERT_EQ(owner->readLine(5s), "asked");
    ASSERT_TRUE(inFront(windows, 2));
    owner->write("go\n");
    ASSERT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 15s));
    EXPECT_EQ(result, Method::switched);
    EXPECT_EQ(windows.process.readLine(1s), std::nullopt) << "a paste went to the second window";
    EXPECT_EQ(readByAnother(), ClipboardSnapshot{ownersClipboard});
}

// A request that waited past its bound for the clipboard's thread (busy with a snapshot of an owner that
// does not answer) is dropped and never runs: a late write of the text would leave the keys pasting what
// the user copied before, and a late restore would give the clipboard away.
TEST_F(TextInsertionDesktopTest, ARequestDroppedAtItsBoundNeverRunsLater) {
    auto owner = clipboardOwner();
    ASSERT_EQ(::kill(owner->pid(), SIGSTOP), 0);
    std::thread busy([&] { EXPECT_EQ(clipboard.snapshot(Selection::clipboard), std::nullopt); });
    std::this_thread::sleep_for(200ms); // the snapshot is on the clipboard's thread first
    EXPECT_FALSE(clipboard.setTransientText(Selection::clipboard, "written late", {}));
    busy.join();
    ::kill(owner->pid(), SIGCONT);
    clipboard.snapshot(Selection::primary); // whatever was still queued has had its turn
    EXPECT_EQ(readByAnother(), ClipboardSnapshot{ownersClipboard});
}

// At its end (Corvane quitting, or restarting for an update or a language), what the clipboard holds
// for the user, here their contents given back after a paste, goes to the desktop's clipboard manager,
// which goes on offering every format.
TEST_F(TextInsertionDesktopTest, AtItsEndTheUsersClipboardGoesToTheClipboardManager) {
    auto app = launch();
    app->copy(usersClipboard);
    {
        X11Clipboard ending(mainThread);
        const auto saved = ending.snapshot(Selection::clipboard);
        ASSERT_TRUE(saved);
        ending.restore(Selection::clipboard, *saved);
    }
    EXPECT_EQ(settledClipboard(*app, usersClipboard), usersClipboard);
}

TEST_F(TextInsertionDesktopTest, TheClipboardAloneCarriesTheTransientMark) {
    auto app = launch();
    inserter.setPasteboard("for you to paste");
    const ClipboardItem seen = app->clipboard();
    EXPECT_EQ(seen.at("text/plain"), "for you to paste");
    EXPECT_EQ(seen.at("x-kde-passwordManagerHint"), "secret");
}

TEST_F(TextInsertionDesktopTest, LargeClipboardsTravelBothWays) {
    auto app = launch();
    std::string large;
    for (int line = 0; large.size() < 3'000'000; ++line) large += "line " + std::to_string(line) + " 行\n";
    app->copy({{"text/plain", large}});
    const ClipboardSnapshot saved = clipboard.snapshot(Selection::clipboard).value_or(ClipboardSnapshot{});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().at("UTF8_STRING"), large);
    clipboard.restore(Selection::clipboard, {{{"UTF8_STRING", large + "more"}}});
    EXPECT_EQ(app->clipboard().at("text/plain"), large + "more");
}

} // namespace
} // namespace tarvish
