// Dictation into applications of another toolkit, as the user meets them: GTK 3 and GTK 4 windows on the
// private desktop's accessibility bus (Tests/Support/gtk_test_fields.py), with the real Corvane pieces,
// the real corvane-engine and a private audio server; the text is read back from the GTK window.

#include "Tarvish/DesktopDictation.h"

#include "Support/EventLoopWatch.h"
#include "Support/Eventually.h"
#include "Support/GtkTestWindow.h"
#include "Support/LogTail.h"
#include "Tarvish/KeyboardLayout.h"
#include "TarvishCore/Support/Localization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace tarvish {
namespace {

using Activity = DictationController::Activity;
using testing::controlRightKey;
using testing::pumpUntil;
using namespace std::chrono_literals;

class GtkDictationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::prepareDesktopDictationFolders(); }
    void SetUp() override {
        const auto problem = desktop.ready();
        ASSERT_FALSE(problem) << *problem;
    }

    // The window of `pid` has the keyboard and its focused element takes text, as the dictation sees it.
    bool inFront(pid_t pid) {
        auto workspace = Workspace::system();
        auto accessibility = Accessibility::system();
        FocusedElement focus(*accessibility, *workspace);
        return pumpUntil([&] {
            testing::focusWindowOf(pid);
            auto front = workspace->frontmostApplication();
            return front && front->pid == pid && focus.focusKind() == FocusedElement::FocusKind::text();
        }, 10000);
    }

    bool dictate() {
        if (!desktop.pressAndSay(hello)) return false;
        keyboard.release(controlRightKey);
        return true;
    }

    testing::DesktopDictation desktop;
    testing::XTestKeyboard& keyboard = desktop.keyboard;
    const std::vector<float> hello = testing::recording("hello");
};

struct Target {
    int gtk;
    const char* field;
    const char* before; // what the field holds before the dictation
};

class GtkFieldDictationTest : public GtkDictationTest, public ::testing::WithParamInterface<Target> {};

TEST_P(GtkFieldDictationTest, TheTextLandsAtTheCaretAfterWhatTheFieldHolds) {
    const Target target = GetParam();
    testing::GtkTestWindow window(target.gtk);
    ASSERT_TRUE(window.isReady());
    window.focus(target.field);
    ASSERT_TRUE(inFront(window.pid())) << "the GTK window's field never reached the accessibility service";
    {
        // Until the dictation is done; the GTK window is read afterwards, as that read waits on it.
        testing::EventLoopWatch watch("a dictation into a GTK window");
        ASSERT_TRUE(dictate());
        ASSERT_TRUE(pumpUntil([&] { return desktop.app.history.recent(5).size() == 1; }, 30000));
        ASSERT_TRUE(desktop.is(Activity::idle, 5000));
    }
    const std::string expected = std::string(target.before) + " hello";
    EXPECT_TRUE(pumpUntil([&] { return window.value(target.field) == expected; }, 10000)) << window.value(target.field);
}

INSTANTIATE_TEST_SUITE_P(Fields, GtkFieldDictationTest,
                         ::testing::Values(Target{3, "entry", "Entry text"}, Target{3, "view", "View text"},
                                           Target{4, "entry", "Entry text"}, Target{4, "view", "View text"}),
                         [](const auto& info) {
                             return "Gtk" + std::to_string(info.param.gtk) + "_" + info.param.field;
                         });

// A text beyond Latin-1, with a dash, CJK punctuation and a symbol, is written whole at the caret: GTK
// counts the inserted length in bytes and the caret in characters.
TEST_P(GtkFieldDictationTest, AWriteOfTextBeyondLatinLandsExactly) {
    const Target target = GetParam();
    testing::GtkTestWindow window(target.gtk);
    ASSERT_TRUE(window.isReady());
    window.focus(target.field);
    ASSERT_TRUE(inFront(window.pid()));
    auto workspace = Workspace::system();
    auto accessibility = Accessibility::system();
    FocusedElement focus(*accessibility, *workspace);
    const std::string reply = " Grüße aus Zürich — 你好，世界 ✓";
    ASSERT_EQ(focus.insertViaAX(reply), FocusedElement::Write::taken);
    EXPECT_EQ(window.value(target.field), target.before + reply);
    ASSERT_EQ(focus.insertViaAX("!"), FocusedElement::Write::taken);
    EXPECT_EQ(window.value(target.field), target.before + reply + "!") << "the caret is after the text";
}

// A GTK 3 entry that takes its time over each insertion, as a busy application does: the write's answer
// comes after its bound. Within the wait for the window to answer again the field is read back, and the
// text landed once; a window silent past that wait gets no paste either, and the HUD says what happened.
TEST_F(GtkDictationTest, AWriteAnsweredLateLandsOnce) {
    struct Case {
        const char* seconds;
        HUDPhase::Kind shown;
    };
    for (const auto& [seconds, shown] : {Case{"0.4", HUDPhase::Kind::done}, Case{"4.5", HUDPhase::Kind::saved}}) {
        testing::GtkTestWindow window(3, "Corvane GTK fields", {"--entry", "Existing text", "--slow-insert", seconds});
        ASSERT_TRUE(window.isReady());
        window.focus("entry");
        ASSERT_TRUE(inFront(window.pid())) << seconds;
        const auto delivered = desktop.app.history.recent(5).size() + 1;
        {
            testing::EventLoopWatch watch("a dictation into a GTK window slow over its insertions");
            ASSERT_TRUE(dictate()) << seconds;
            ASSERT_TRUE(pumpUntil([&] { return desktop.app.history.recent(5).size() == delivered; }, 30000)) << seconds;
            EXPECT_EQ(desktop.desk.hud().model().phase().kind(), shown) << seconds;
            ASSERT_TRUE(desktop.is(Activity::idle, 5000)) << seconds;
        }
        // Long enough for a paste to have come too.
        testing::pumpFor(2000);
        EXPECT_EQ(window.value("entry"), "Existing text hello") << seconds;
    }
}

// A GTK 3 window that stops answering while it has the focus (stopped, as SIGSTOP leaves it) costs the
// dictation one short wait: the GUI thread goes on, the recording starts, and the next dictation into
// another window lands; once the window runs again, it is asked again.
TEST_F(GtkDictationTest, AStoppedGtkWindowHoldsUpNeitherTheStartNorTheNextDictation) {
    testing::GtkTestWindow window(3);
    ASSERT_TRUE(window.isReady());
    window.focus("entry");
    ASSERT_TRUE(inFront(window.pid()));
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{window.pid()};
    {
        testing::EventLoopWatch watch("a dictation while the focused GTK window is stopped");
        ASSERT_EQ(::kill(window.pid(), SIGSTOP), 0);
        keyboard.press(controlRightKey);
        EXPECT_TRUE(desktop.is(Activity::recording, 3000)) << "the start did not finish within its bound";
        testing::pumpFor(500);
        keyboard.release(controlRightKey);
        EXPECT_TRUE(desktop.is(Activity::idle, 10000));
    }
    testing::focusWindowOf(desktop.fields.pid());
    desktop.fields.focus("plain");
    ASSERT_TRUE(pumpUntil([&] {
        auto front = Workspace::system()->frontmostApplication();
        return front && front->pid == desktop.fields.pid();
    }, 5000));
    {
        testing::EventLoopWatch watch("the next dictation, into another window");
        ASSERT_TRUE(dictate());
        EXPECT_TRUE(pumpUntil([&] { return desktop.fields.value("plain") == "hello"; }, 30000))
            << desktop.fields.value("plain");
    }
    // Once it runs again, its field is described again.
    ::kill(window.pid(), SIGCONT);
    EXPECT_TRUE(inFront(window.pid())) << "the GTK window's field is still taken for not described";
}

// A GTK 3 window off the accessibility bus, busy over each paste: its late read of the clipboard is the
// paste, within the bound of the keys (1.6 s) or after it (5 s), when the HUD has said the text may still
// come. The text lands once, the HUD never tells the user to paste again (which would put it in twice),
// the log records a paste, and the user's clipboard comes back instead of holding the dictation.
TEST_F(GtkDictationTest, ABusyGtk3WindowOffTheBusThatReadsThePasteLateGetsItOnce) {
    const ClipboardItem usersClipboard = {{"text/plain", "copied earlier"}, {"text/html", "<b>copied</b> earlier"}};
    const HUDPhase inserted = HUDPhase::done(L10n::tr("已插入"));
    const HUDPhase copied = HUDPhase::done(L10n::tr("已复制，按 %@ 粘贴", "Ctrl+V"));
    for (const char* seconds : {"1.6", "5"}) {
        // The user copies in another window, which takes the copy key.
        ASSERT_TRUE(pumpUntil([&] {
            testing::focusWindowOf(desktop.fields.pid());
            auto front = Workspace::system()->frontmostApplication();
            return front && front->pid == desktop.fields.pid();
        }, 10000)) << seconds;
        desktop.fields.copy(usersClipboard);
        testing::GtkTestWindow window(3, "Corvane GTK fields", {"--paste-delay", seconds}, {{"NO_AT_BRIDGE", "1"}});
        ASSERT_TRUE(window.isReady()) << seconds;
        window.focus("entry");
        ASSERT_TRUE(pumpUntil([&] {
            testing::focusWindowOf(window.pid());
            auto front = Workspace::system()->frontmostApplication();
            return front && front->pid == window.pid();
        }, 10000)) << seconds;
        const testing::LogTail log;
        const auto delivered = desktop.app.history.recent(5).size() + 1;
        std::vector<HUDPhase> shown;
        const auto watched = [&](auto done) {
            return [&, done] {
                const HUDPhase& phase = desktop.desk.hud().model().phase();
                if (shown.empty() || shown.back() != phase) shown.push_back(phase);
                return done();
            };
        };
        ASSERT_TRUE(dictate()) << seconds;
        ASSERT_TRUE(pumpUntil(watched([&] { return desktop.app.history.recent(5).size() == delivered; }), 30000))
            << seconds;
        EXPECT_TRUE(pumpUntil(watched([&] {
            return std::find(shown.begin(), shown.end(), inserted) != shown.end() &&
                   desktop.controller().activity() == Activity::idle;
        }), 10000)) << seconds << ": the HUD never said the text is in";
        EXPECT_EQ(std::find(shown.begin(), shown.end(), copied), shown.end()) << seconds;
        EXPECT_EQ(window.value("entry"), "Entry texthello") << seconds;
        ClipboardItem seen;
        EXPECT_TRUE(testing::eventually([&] { return (seen = desktop.fields.clipboard()) == usersClipboard; }, 5s))
            << seconds << ": " << (seen.contains("text/plain") ? seen.at("text/plain") : "(no text)");
        const auto messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
            return message.ends_with("inserted via paste") || message.find("inserted via paste,") != std::string::npos;
        })) << seconds << ": the log records no paste";
    }
}

// Under a layout with no Latin group (Russian alone) no key types "v", and GTK binds nothing to Ctrl with
// the V key: a GTK 3 window off the accessibility bus gets the paste by Shift+Insert, once.
TEST_F(GtkDictationTest, UnderALayoutWithNoKeyForVAGtk3WindowGetsThePasteByShiftInsert) {
    const ClipboardItem usersClipboard = {{"text/plain", "copied earlier"}};
    desktop.fields.copy(usersClipboard);
    testing::GtkTestWindow window(3, "Corvane GTK fields", {}, {{"NO_AT_BRIDGE", "1"}});
    ASSERT_TRUE(window.isReady());
    window.focus("entry");
    ASSERT_TRUE(pumpUntil([&] {
        testing::focusWindowOf(window.pid());
        auto front = Workspace::system()->frontmostApplication();
        return front && front->pid == window.pid();
    }, 10000));
    testing::KeyboardLayout russian("ru");
    ASSERT_TRUE(dictate());
    ASSERT_TRUE(pumpUntil([&] { return desktop.app.history.recent(5).size() == 1; }, 30000));
    EXPECT_EQ(desktop.desk.hud().model().phase(), HUDPhase::done(L10n::tr("已插入")));
    ASSERT_TRUE(desktop.is(Activity::idle, 5000));
    EXPECT_EQ(window.value("entry"), "Entry texthello");
    EXPECT_TRUE(testing::eventually([&] { return desktop.fields.clipboard() == usersClipboard; }, 5s));
}

// Under a window manager (GtkDictationEndToEndTestsUnderAWindowManager), as on a desktop: once the focus
// has passed through a GTK 3 window on its way to another, the next dictation lands there, and the GUI
// thread never waits on the GTK window's own connection.
TEST_F(GtkDictationTest, AfterTheFocusPassedThroughAGtk3WindowTheNextDictationLandsElsewhere) {
    testing::GtkTestWindow window(3);
    ASSERT_TRUE(window.isReady());
    window.focus("entry");
    ASSERT_TRUE(inFront(window.pid()));
    desktop.fields.focus("plain");
    ASSERT_TRUE(inFront(desktop.fields.pid()));
    testing::EventLoopWatch watch("a dictation after the focus passed through a GTK 3 window");
    ASSERT_TRUE(dictate());
    EXPECT_TRUE(pumpUntil([&] { return desktop.fields.value("plain") == "hello"; }, 30000))
        << desktop.fields.value("plain");
    EXPECT_EQ(window.value("entry"), "Entry text");
}

} // namespace
} // namespace tarvish
