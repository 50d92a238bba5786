// One dictation as the user makes it, on a private desktop with a private audio server: the trigger
// key pressed with XTest while corvane-test-fields has the focus, an espeak-ng recording played into
// the audio server's microphone, the real corvane-engine with the tiny speech model, and the text
// checked in the test application's field.

#include "Tarvish/DesktopDictation.h"

#include "Support/EventLoopWatch.h"
#include "TarvishCore/Support/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace tarvish {
namespace {

using Activity = DictationController::Activity;
using testing::controlRightKey;
using testing::pumpUntil;

class DictationEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::prepareDesktopDictationFolders(); }
    void SetUp() override {
        const auto problem = desktop.ready();
        ASSERT_FALSE(problem) << *problem;
    }

    bool fieldShows(testing::DesktopTestApp& app, const std::string& text) {
        return pumpUntil([&] { return app.value("plain") == text; }, 30000);
    }
    std::vector<HistoryItem> history() { return desktop.app.history.recent(5); }

    testing::DesktopDictation desktop;
    testing::DesktopTestApp& fields = desktop.fields;
    testing::XTestKeyboard& keyboard = desktop.keyboard;
    const std::vector<float> hello = testing::recording("hello");
};

TEST_F(DictationEndToEndTest, HoldingTheKeyWhileSpeakingPutsTheTextIntoTheFocusedField) {
    ASSERT_TRUE(desktop.pressAndSay(hello));
    keyboard.release(controlRightKey);
    ASSERT_TRUE(fieldShows(fields, "hello")) << fields.value("plain");
    ASSERT_TRUE(desktop.is(Activity::idle, 5000));
    const auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "hello");
    EXPECT_EQ(rows[0].outcome, "raw");
    EXPECT_GT(rows[0].latencySeconds, 0);
}

TEST_F(DictationEndToEndTest, ATapStartsHandsFreeAndASecondTapFinishes) {
    keyboard.tap(controlRightKey);
    ASSERT_TRUE(desktop.is(Activity::recording, 5000));
    testing::pumpFor(500); // past the tap's decision
    ASSERT_EQ(desktop.controller().activity(), Activity::recording) << "a tap keeps recording hands-free";
    ASSERT_TRUE(pumpUntil(testing::microphoneOpen, 5000));
    testing::playIntoTestMicrophone(hello);
    testing::pumpFor(static_cast<int>(hello.size() / 16) + 400);
    keyboard.tap(controlRightKey);
    EXPECT_TRUE(fieldShows(fields, "hello")) << fields.value("plain");
}

TEST_F(DictationEndToEndTest, EscapeCancelsAndTheRecordingCanBeRecovered) {
    ASSERT_TRUE(desktop.pressAndSay(testing::joined({hello, testing::silence(1.6)})));
    keyboard.tap(testing::escapeKey);
    ASSERT_TRUE(desktop.is(Activity::idle, 5000));
    keyboard.release(controlRightKey);
    ASSERT_TRUE(desktop.controller().recoverable()) << "a recording of 2 s or more is kept";
    ASSERT_TRUE(pumpUntil([&] { return !history().empty(); }, 30000));
    EXPECT_EQ(history()[0].outcome, "cancelled");
    EXPECT_EQ(fields.value("plain"), "");

    desktop.controller().recoverLast();
    EXPECT_TRUE(fieldShows(fields, "hello")) << fields.value("plain");
    EXPECT_FALSE(desktop.controller().recoverable());
}

TEST_F(DictationEndToEndTest, APasswordFieldGetsTheClipboardAndNoHistory) {
    ASSERT_TRUE(desktop.pressAndSay(hello));
    fields.focus("password");
    keyboard.release(controlRightKey);
    ASSERT_TRUE(desktop.is(Activity::idle, 30000));
    EXPECT_EQ(fields.value("password"), "");
    EXPECT_EQ(fields.clipboard()["text/plain"], "hello");
    EXPECT_TRUE(history().empty());
}

TEST_F(DictationEndToEndTest, FocusMovedToAnotherWindowDuringProcessingParksTheText) {
    testing::DesktopTestApp other({"--identity", "corvane-other"});
    auto workspace = Workspace::system();
    auto inFront = [&](testing::DesktopTestApp& app) {
        testing::focusWindowOf(app.pid());
        app.focus("plain");
        return pumpUntil([&] {
            auto front = workspace->frontmostApplication();
            return front && front->pid == app.pid();
        }, 5000);
    };
    ASSERT_TRUE(inFront(fields));
    ASSERT_TRUE(desktop.pressAndSay(hello));
    ASSERT_TRUE(inFront(other));
    keyboard.release(controlRightKey);
    EXPECT_TRUE(pumpUntil([&] { return desktop.app.pendingText == "hello"; }, 30000));
    EXPECT_EQ(other.value("plain"), "");
    EXPECT_EQ(fields.value("plain"), "");
    ASSERT_EQ(history().size(), 1u);
}

// Corvane's own window: the workspace names it with the identity the controller was given, its field
// is read and written inside the process (the text before the caret decides the space), and a focus in
// it that takes no text parks the text.
TEST_F(DictationEndToEndTest, OwnWindowsTakeTheTextIntoTheirFieldAndParkItElsewhere) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit("Hi.");
    auto* pane = new QWidget;
    pane->setFocusPolicy(Qt::StrongFocus);
    pane->setMinimumSize(100, 40);
    layout->addWidget(field);
    layout->addWidget(pane);
    window.show();
    auto workspace = Workspace::system();
    auto focusOn = [&](QWidget* widget) {
        return pumpUntil([&] {
            testing::focusWindowOf(::getpid());
            window.activateWindow();
            widget->setFocus();
            const auto front = workspace->frontmostApplication();
            return front && front->pid == ::getpid() && QApplication::focusWidget() == widget;
        }, 5000);
    };
    ASSERT_TRUE(focusOn(field));
    ASSERT_FALSE(desktop.identity.empty());
    EXPECT_EQ(workspace->frontmostApplication()->identifier, desktop.identity);
    field->setCursorPosition(3);

    ASSERT_TRUE(desktop.pressAndSay(hello));
    keyboard.release(controlRightKey);
    ASSERT_TRUE(pumpUntil([&] { return field->text() == "Hi. hello"; }, 30000)) << field->text().toStdString();
    ASSERT_TRUE(desktop.is(Activity::idle, 5000));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].bundleID, desktop.identity);

    ASSERT_TRUE(focusOn(pane));
    ASSERT_TRUE(desktop.pressAndSay(hello));
    keyboard.release(controlRightKey);
    EXPECT_TRUE(pumpUntil([&] { return desktop.app.pendingText == "hello"; }, 30000));
    EXPECT_EQ(field->text(), "Hi. hello");
}

// Working in Corvane's own window sends the accessibility bus focus events of its own widgets: the next
// dictation elsewhere starts at once, and the GUI thread never waits on them.
TEST_F(DictationEndToEndTest, WorkingInCorvanesOwnWindowDoesNotHoldUpTheNextDictation) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* name = new QLineEdit;
    auto* option = new QCheckBox("Keep recordings");
    auto* choice = new QComboBox;
    choice->addItems({"Hold to talk", "Press once to start, again to stop"});
    auto* button = new QPushButton("Save");
    for (QWidget* control : std::initializer_list<QWidget*>{name, option, choice, button}) layout->addWidget(control);
    window.show();
    ASSERT_TRUE(pumpUntil([&] {
        testing::focusWindowOf(::getpid());
        window.activateWindow();
        name->setFocus();
        return QApplication::focusWidget() == name;
    }, 5000));
    for (int round = 0; round < 3; ++round) {
        for (int control = 0; control < 4; ++control) {
            keyboard.tap(testing::tabKey);
            testing::pumpFor(60);
        }
        option->setFocus();
        keyboard.tap(testing::spaceKey); // switches the setting, and back in the next round
        testing::pumpFor(60);
    }
    ASSERT_TRUE(option->isChecked()) << "the controls took the keys";

    testing::focusWindowOf(fields.pid());
    fields.focus("plain");
    testing::EventLoopWatch watch("a dictation after working in Corvane's own window");
    ASSERT_TRUE(desktop.pressAndSay(hello));
    keyboard.release(controlRightKey);
    EXPECT_TRUE(fieldShows(fields, "hello")) << fields.value("plain");
}

// A hung audio server (stopped, as SIGSTOP leaves it) keeps its connection open and answers nothing: the
// key press is answered on screen, the GUI thread goes on, and once the server runs again so does dictation.
TEST_F(DictationEndToEndTest, AnAudioServerThatStopsAnsweringIsNamedAndDictationResumesWithIt) {
    const char* server = std::getenv("CORVANE_TEST_PULSE_PID");
    ASSERT_TRUE(server);
    const pid_t pid = std::atoi(server);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid};
    {
        testing::EventLoopWatch watch("a press while the audio server is stopped");
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        keyboard.press(controlRightKey);
        const auto refused = HUDPhase::error(L10n::tr("音频服务没有响应 · 这次没有录音，过一会儿再试"));
        EXPECT_TRUE(pumpUntil([&] { return desktop.desk.hud().model().phase() == refused; }, 8000));
        EXPECT_TRUE(desktop.is(Activity::idle, 1000));
        keyboard.release(controlRightKey);
        testing::pumpFor(300);
    }
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(pumpUntil([] { return systemAudioHardware().isAnswering(); }, 5000));
    ASSERT_TRUE(desktop.pressAndSay(hello));
    keyboard.release(controlRightKey);
    EXPECT_TRUE(fieldShows(fields, "hello")) << fields.value("plain");
}

} // namespace
} // namespace tarvish
