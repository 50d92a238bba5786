// The shell over doubles of the model, the controller and the update framework.

#include "Tarvish/Shell/AppDelegate.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/MenuBarPanel.h"
#include "Tarvish/Shell/ShellWindows.h"
#include "Tarvish/Shell/StatusItem.h"
#include "Tarvish/TestApplication.h"
#include "Support/EventLoopWatch.h"
#include "Support/FakeShell.h"
#include "Support/FakeUpdateFramework.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/Linux/JsonFileUserDefaults.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Files.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace tarvish;
using namespace tarvish::testing;

namespace {

// Runs a real AppDelegate against doubles and checks what it calls, logs and shows from launch to
// quit. A Shell wires the delegate's callbacks to its own fields, so a test steers an answer by
// setting front, selected or statusArea before the delegate asks. The usual order is setUp on the
// model, then didFinishLaunching, then the action under test. Results that arrive through the Qt
// event loop need a spin before they can be checked. Delegate and updater write to the same log,
// so its order shows which spoke first and last.
struct Shell {
    // A test that passes sharedDefaults can give several shells the same stored values, one after
    // another. Without it the shell starts from an empty store of its own.
    explicit Shell(std::function<void(FakeShellModel&)> setUp = {},
                   std::shared_ptr<UserDefaults> sharedDefaults = std::make_shared<InMemoryUserDefaults>())
        : defaults(std::move(sharedDefaults)) {
        // Qt requires the application object before a widget is made, so this comes ahead of the
        // delegate and the wizard's QWidget.
        testApplication();
        // The model is arranged before the delegate exists, so the delegate finds this state from
        // its construction on.
        if (setUp) setUp(app);
        // The callbacks capture this, so a Shell has to stay at the address where it was built.
        delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{
            app, [this]() -> ShellDictation& {
                // Counts requests for the controller; the same dictation double is handed out each
                // time.
                ++controllersMade;
                return dictation;
            },
            updater, [this] { return front; }, [this](pid_t pid) { return readSelection ? readSelection(pid) : selected; },
            "app.corvane.Corvane", "0.1.0",
            [this](const std::string& line) { log.push_back(line); }, {},
            [this](std::function<void()> finish, std::function<void()> openDictionary) {
                // The wizard is an empty widget that keeps its callbacks here, so a test ends
                // onboarding by calling finishWizard itself.
                finishWizard = std::move(finish);
                openDictionary_ = std::move(openDictionary);
                return std::make_unique<QWidget>();
            },
            [this] { return statusArea; }, defaults.get()});
    }
    // Compares whole lines, so a line with one more word at its end does not count as logged.
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    FakeShellModel app;
    FakeShellDictation dictation;
    // Not owned: the double belongs to whoever called the factory below. It stands before updater
    // so that its null initialiser cannot run after the factory and wipe the pointer.
    FrameworkDouble* framework = nullptr;
    // The empty object holds no update key, which is why the launch test expects the line that
    // updates are off.
    AppUpdater updater{nlohmann::json::object(), [this](auto&, auto&) {
                           auto made = std::make_unique<FrameworkDouble>();
                           framework = made.get();
                           return made;
                       }, [this](const std::string& line) { log.push_back(line); }};
    // Read when the delegate asks for the front application, so it must be set before the panel is
    // toggled.
    std::optional<RunningApplication> front;
    std::optional<std::string> selected;
    // Answers the selection read in place of `selected`, on the reading thread.
    std::function<std::optional<std::string>(pid_t)> readSelection;
    // Filled by both the delegate and the updater, in the order they log.
    std::vector<std::string> log;
    int controllersMade = 0;
    std::function<void()> finishWizard;
    std::function<void()> openDictionary_;
    // Looked up at each call rather than copied, so a test may still change it between
    // construction and launch.
    bool statusArea = true;
    // The delegate gets a bare pointer to this store. A test holding the other share can look at
    // the store after the shell is gone.
    std::shared_ptr<UserDefaults> defaults;
    // Declared last so that it is destroyed first, while the model, the controller and the
    // defaults it refers to still exist.
    std::unique_ptr<AppDelegate> delegate;
};

// The engine is prepared when onboarding is done, the microphone reads 3 and accessibility is
// granted. If one of the three is missing, the onboarding window opens instead.
TEST(AppDelegate, LaunchPreparesTheEngineOnlyWhenOnboardedAndAllowed) {
    struct Case {
        const char* name;
        bool onboarded;
        int microphone;
        bool accessibility;
        bool prepares;
    };
    // The first row meets all conditions and every later row breaks exactly one of them, so a
    // failure points at the condition that is no longer checked.
    for (const Case& c : {Case{"ready", true, 3, true, true}, Case{"no accessibility", true, 3, false, false},
                          Case{"microphone denied", true, 2, true, false},
                          Case{"microphone undetermined", true, 0, true, false},
                          Case{"not onboarded", false, 3, true, false}}) {
        SCOPED_TRACE(c.name);
        Shell shell([&](FakeShellModel& app) {
            app.current.hasOnboarded = c.onboarded;
            app.microphone = c.microphone;
            app.accessibility = c.accessibility;
        });
        // Keeps the controller double in step with the permission: without accessibility its
        // hotkey cannot start either.
        shell.dictation.hotkeyAvailable = c.accessibility;
        shell.delegate->didFinishLaunching();
        spinEventLoop(20);
        // Exactly one call counts as prepared, so preparing twice fails the ready row as well.
        const bool prepared = std::count(shell.app.calls.begin(), shell.app.calls.end(), "prepareEngines") == 1;
        EXPECT_EQ(prepared, c.prepares);
        EXPECT_EQ(shell.delegate->onboardingWindow() != nullptr, !c.prepares);
        // The launch line has to come before the others. The first row gives "launch 0.1.0, mic 3,
        // ax true".
        EXPECT_EQ(shell.log.front(), "launch 0.1.0, mic " + std::to_string(c.microphone) + ", ax " +
                                         (c.accessibility ? "true" : "false"));
        EXPECT_TRUE(shell.logged("updates: off (this build has no UpdatePublicKey)"));
        EXPECT_EQ(shell.controllersMade > 0, true);
        // Polling follows accessibility alone: the denied microphone row opens the onboarding
        // window yet expects no polling.
        EXPECT_EQ(shell.delegate->isPolling(), !c.accessibility) << "the hotkey start is still attempted and polled for";
    }
}

// The model reads the permissions off the GUI thread when it is made: what goes by them waits for that
// read instead of taking the defaults for an answer.
TEST(AppDelegate, LaunchDecidesOnlyOnceThePermissionsAreRead) {
    // The values are those of a refused launch, but permissionsRead is false, so they must not be
    // taken as an answer yet.
    Shell shell([](FakeShellModel& app) {
        app.current.hasOnboarded = true;
        app.permissionsRead = false;
        app.microphone = 0;
        app.accessibility = false;
    });
    shell.delegate->didFinishLaunching();
    spinEventLoop(20);
    EXPECT_FALSE(shell.delegate->onboardingWindow()) << "no first-run window for permissions not read yet";
    EXPECT_FALSE(shell.delegate->isPolling());
    // Matches on the prefix, so a launch line with whatever permission values would be caught.
    EXPECT_TRUE(std::none_of(shell.log.begin(), shell.log.end(), [](const std::string& line) { return line.starts_with("launch "); }));

    shell.app.microphone = 3;
    shell.app.accessibility = true;
    shell.app.permissionsRead = true;
    emit shell.app.changed();
    // The second announcement must not launch again; the count of one prepareEngines call below
    // depends on that.
    emit shell.app.changed();
    spinEventLoop(20);
    EXPECT_EQ(std::count(shell.app.calls.begin(), shell.app.calls.end(), "prepareEngines"), 1);
    EXPECT_FALSE(shell.delegate->onboardingWindow());
    EXPECT_TRUE(shell.logged("launch 0.1.0, mic 3, ax true"));
    EXPECT_TRUE(shell.logged("hotkey monitor started"));
}

TEST(AppDelegate, WithoutAStatusAreaTheMainWindowIsTheWayInAndItsNoticeShowsOnce) {
    const auto onboarded = [](FakeShellModel& app) { app.current.hasOnboarded = true; };
    // Both rounds of the loop share this store. The second shell therefore finds what the first
    // one saved, and the notice stays away on the later launch.
    const auto defaults = std::make_shared<InMemoryUserDefaults>();
    for (const bool firstLaunch : {true, false}) {
        SCOPED_TRACE(firstLaunch ? "first launch" : "later launch");
        Shell shell(onboarded, defaults);
        // Set before launch, since that is when the delegate decides whether to open the main
        // window by itself.
        shell.statusArea = false;
        shell.delegate->didFinishLaunching();
        spinEventLoop(20);
        MainWindow* window = shell.delegate->mainWindow();
        ASSERT_TRUE(window) << "opened at launch";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(shell.delegate->statusAreaNotice() != nullptr, firstLaunch);
        EXPECT_TRUE(shell.logged("no status area: the main window is the way in"));
        // The pointer is used again after the close, so closing must leave the window object
        // alive.
        window->close();
        spinEventLoop(20);
        EXPECT_TRUE(window->isVisible() && window->isMinimized()) << "closing minimises: nothing would bring it back";
    }

    Shell wizard([](FakeShellModel& app) { app.current.hasOnboarded = false; });
    wizard.statusArea = false;
    wizard.delegate->didFinishLaunching();
    EXPECT_FALSE(wizard.delegate->mainWindow()) << "the wizard comes first";
    // Plays the user finishing the wizard; the main window has to be there as soon as the callback
    // returns.
    wizard.finishWizard();
    ASSERT_TRUE(wizard.delegate->mainWindow()) << "and the main window after it";
    EXPECT_TRUE(wizard.delegate->mainWindow()->isVisible());

    // The contrast case: statusArea keeps its default of true, so no window opens at launch and a
    // close really hides it.
    Shell tray(onboarded);
    tray.delegate->didFinishLaunching();
    spinEventLoop(20);
    EXPECT_FALSE(tray.delegate->mainWindow()) << "with a status area the icon is the way in";
    EXPECT_FALSE(tray.delegate->statusAreaNotice());
    tray.delegate->showMain(SidebarSection::home);
    tray.delegate->mainWindow()->close();
    EXPECT_FALSE(tray.delegate->mainWindow()->isVisible()) << "closing hides";
}

// The main window refuses to close without a status area; the menu's Quit still ends the application.
TEST(AppDelegate, WithoutAStatusAreaQuitInTheMainMenuEndsTheApplication) {
    Shell shell([](FakeShellModel& app) { app.current.hasOnboarded = true; });
    shell.statusArea = false;
    shell.delegate->didFinishLaunching();
    const auto actions = shell.delegate->mainWindow()->findChildren<QAction*>();
    const auto quit = std::ranges::find_if(actions, [](QAction* action) { return action->text() == "退出Corvane"; });
    ASSERT_NE(quit, actions.end());
    // A refused quit would leave exec running for ever. After 5000 ms this timer ends the loop
    // with code 1, so the test fails instead of hanging.
    QTimer refused;
    refused.setSingleShot(true);
    QObject::connect(&refused, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    refused.start(5000);
    // Triggered from inside the loop, because a quit asked for before exec has started has no loop
    // to end.
    QTimer::singleShot(0, *quit, &QAction::trigger);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit was refused";
}

TEST(AppDelegate, TheMainMenuSaysWhyThisBuildDoesNotCheckForUpdatesAndAboutShowsTheVersion) {
    Shell shell([](FakeShellModel& app) { app.current.hasOnboarded = true; });
    shell.delegate->didFinishLaunching();
    shell.delegate->showMain(SidebarSection::home);
    const auto actions = shell.delegate->mainWindow()->findChildren<QAction*>();
    // Looks an action up by its exact label and gives null when there is none, so callers assert
    // on the result before using it.
    const auto named = [&](const QString& text) {
        const auto found = std::ranges::find_if(actions, [&](QAction* action) { return action->text() == text; });
        return found == actions.end() ? nullptr : *found;
    };
    QAction* check = named("检查更新…");
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled()) << "a build without an update key cannot check";
    // The tooltip must repeat the updater's own reason, so the menu and the updater cannot tell
    // different stories.
    EXPECT_EQ(check->toolTip().toStdString(), *shell.updater.unavailableReason());

    QString about;
    // The about box is modal and holds up trigger() until it is closed. This callback is queued
    // beforehand, runs within the box's own loop, reads the text and accepts it. With no box,
    // about stays empty and the last check fails.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            about = box->text();
            box->accept();
        }
    });
    ASSERT_TRUE(named("关于Corvane"));
    named("关于Corvane")->trigger();
    EXPECT_TRUE(about.contains("0.1.0")) << about.toStdString();
}

TEST(AppDelegate, HooksReachTheIcon) {
    Shell shell;
    shell.delegate->didFinishLaunching();
    // The activity must reach the icon and the panel model during the report itself, as no event
    // loop runs before the two checks.
    shell.dictation.report(DictationActivity::recording);
    EXPECT_EQ(shell.delegate->statusItem()->glyph(), StatusGlyph::record);
    EXPECT_EQ(shell.delegate->panelModel().activity(), DictationActivity::recording);
    shell.dictation.report(DictationActivity::idle);
    // Unlike the activity, the waiting result is given a turn of the event loop before the icon is
    // checked.
    shell.app.setPendingText("parked");
    spinEventLoop(20);
    EXPECT_TRUE(shell.delegate->statusItem()->showsPending()) << "the icon follows the waiting result";

    // The cancelling of the dictation has to be the last thing the controller hears on the way
    // out.
    shell.delegate->willTerminate();
    EXPECT_EQ(shell.dictation.calls.back(), "cancelForQuit");
}

// While the quit waits for a dictation its windows are gone, and neither a second start, the status
// icon nor a page's link brings one back.
TEST(AppDelegate, TheQuitHidesTheWindowsAndNoneComesBackDuringItsWait) {
    Shell shell([](FakeShellModel& app) { app.current.hasOnboarded = true; });
    shell.delegate->didFinishLaunching();
    shell.delegate->showMain(SidebarSection::home);
    shell.delegate->togglePanel();
    ASSERT_TRUE(shell.delegate->mainWindow()->isVisible());
    ASSERT_TRUE(shell.delegate->panelWindow()->isVisible());
    // Empty until the callback has run. An empty optional does not equal false, so the test also
    // fails if the quit never reaches the wait.
    std::optional<bool> shownDuringTheWait;
    // Tries three ways back to a window while the quit is under way: a second start, the status
    // icon and a link to a page.
    shell.dictation.duringQuit = [&] {
        shell.delegate->reopen();
        shell.delegate->togglePanel();
        shell.delegate->showMain(SidebarSection::history);
        shownDuringTheWait = shell.delegate->mainWindow()->isVisible() || shell.delegate->panelWindow()->isVisible();
    };
    shell.delegate->willTerminate();
    EXPECT_EQ(shownDuringTheWait, false);
    EXPECT_FALSE(shell.delegate->mainWindow()->isVisible());
}

// The settings' folder could not be written when the change was made; by the quit it can.
TEST(AppDelegate, TheQuitSavesASettingsChangeThatCouldNotBeSavedWhenMade) {
    TemporaryFolder home;
    const auto blocker = home / "config";
    // A plain file takes the place of the folder, so the settings file beneath it cannot be
    // created.
    Files::writeAtomically(blocker, "not a folder");
    const auto file = blocker / "app.corvane.Corvane.json";
    auto defaults = std::make_shared<JsonFileUserDefaults>(file);
    Shell shell([](FakeShellModel& app) { app.current.hasOnboarded = true; }, defaults);
    defaults->set("interfaceLanguage", "en");
    // Makes sure the first save really failed; otherwise the test would pass without the quit
    // saving anything.
    ASSERT_TRUE(defaults->saveFailure());
    // With the file out of the way the folder can be made, so a new attempt to save can succeed.
    std::filesystem::remove(blocker);

    shell.delegate->willTerminate();
    // A second store reads the file afresh, so the value has to be on disk and not just in the
    // memory of the first store.
    EXPECT_EQ(JsonFileUserDefaults(file).object("interfaceLanguage"), nlohmann::json("en"));
}

TEST(AppDelegate, OpeningThePanelTakesAShortSelectionOfAnotherApplication) {
    struct Case {
        const char* name;
        std::optional<std::string> identifier;
        std::optional<std::string> selected;
        std::optional<std::string> term;
        std::string logLine;
    };
    const std::string forty(40, 'x');
    for (const Case& c : {
             // The log counts the raw text and the term is trimmed: two blanks, seven letters, a
             // blank and a line break make 11 characters, offered as "Tarvish". Forty characters
             // still pass and 41 do not. Three blanks are counted but leave no term. The last
             // three rows have "x" selected and must still log none, since these applications are
             // left out.
             Case{"a term", "org.gnome.gedit", "  Tarvish \n", "Tarvish", "panel opened over org.gnome.gedit: selection 11 chars"},
             Case{"forty characters", "org.gnome.gedit", forty, forty, "panel opened over org.gnome.gedit: selection 40 chars"},
             Case{"too long", "org.gnome.gedit", forty + "x", std::nullopt,
                  "panel opened over org.gnome.gedit: selection 41 chars (not a single term)"},
             Case{"blanks", "org.gnome.gedit", "   ", std::nullopt,
                  "panel opened over org.gnome.gedit: selection 3 chars (not a single term)"},
             Case{"this application", "app.corvane.Corvane", "x", std::nullopt, "panel opened over app.corvane.Corvane: selection none"},
             Case{"a password manager", "org.keepassxc.KeePassXC", "x", std::nullopt,
                  "panel opened over org.keepassxc.KeePassXC: selection none"},
             Case{"excluded", "org.example.Secret", "x", std::nullopt, "panel opened over org.example.Secret: selection none"},
         }) {
        SCOPED_TRACE(c.name);
        Shell shell([](FakeShellModel& app) { app.current.contextExcluded = {"org.example.Secret"}; });
        shell.delegate->didFinishLaunching();
        shell.front = RunningApplication{4242, "App", c.identifier, std::nullopt};
        shell.selected = c.selected;
        // One below 16000: the panel's recoverable seconds come out as 0 and are not rounded up to
        // 1.
        shell.dictation.recoverable = 15999;
        // Left over from an earlier use of the panel; opening it again has to clear the message.
        shell.delegate->panelModel().setAddedTerm("old");
        shell.delegate->togglePanel();
        ASSERT_TRUE(shell.delegate->panelWindow()->isVisible());
        // The selection is read on another thread, so the term and the log line are settled only
        // once the pending mark is gone.
        EXPECT_TRUE(spinEventLoopUntil([&] { return !shell.delegate->panelModel().selectionPending(); }));
        EXPECT_EQ(shell.delegate->panelModel().selection(), c.term);
        EXPECT_EQ(shell.log.back(), c.logLine);
        EXPECT_EQ(shell.delegate->panelModel().recoverableSeconds(), 0);
        EXPECT_FALSE(shell.delegate->panelModel().addedTerm());
        EXPECT_TRUE(shell.delegate->panelWindow()->isVisible());
        shell.delegate->togglePanel();
        EXPECT_FALSE(shell.delegate->panelWindow()->isVisible()) << "a second click closes it";
    }
}

// Hidden buttons are passed over, so a row that exists but is not shown counts as absent. Gives
// null when nothing matches.
QAbstractButton* buttonTitled(MenuBarPanel& panel, const QString& title) {
    for (QAbstractButton* button : panel.findChildren<QAbstractButton*>())
        if (button->text() == title && button->isVisible()) return button;
    return nullptr;
}

// An application that takes its whole bound to tell its selection: the panel opens at once with the row
// pending, and the answer turns that same row into the offer, the panel still open.
TEST(AppDelegate, ThePanelOpensAtOnceAndTheSlowSelectionFillsItsRowInPlace) {
    Shell shell;
    shell.delegate->didFinishLaunching();
    shell.front = RunningApplication{4242, "App", "org.gnome.gedit", std::nullopt};
    // Runs on the reading thread, so the two seconds must hold up the answer and not the panel.
    shell.readSelection = [](pid_t) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return std::optional<std::string>("Tarvish");
    };
    // Lives from before the opening to the end of the test, so a wait on the GUI thread would fall
    // within its span.
    EventLoopWatch watch("the panel opens over an application slow to tell its selection");
    shell.delegate->togglePanel();
    ASSERT_TRUE(shell.delegate->panelWindow()->isVisible());
    EXPECT_TRUE(shell.delegate->panelModel().selectionPending());
    spinEventLoop(10);
    QAbstractButton* row = buttonTitled(*shell.delegate->panel(), "正在读取所选文字…");
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isEnabled());
    ASSERT_TRUE(spinEventLoopUntil([&] { return shell.delegate->panelModel().selection() == "Tarvish"; }));
    spinEventLoop(10);
    // Compares the pointers: a new button with the right title would fail, since the user may
    // already have the pointer on the old one.
    EXPECT_EQ(buttonTitled(*shell.delegate->panel(), "把「Tarvish」加入词典"), row) << "the same row, not a rebuilt one";
    EXPECT_TRUE(row->isEnabled());
    EXPECT_TRUE(shell.delegate->panelWindow()->isVisible());
    EXPECT_EQ(shell.log.back(), "panel opened over org.gnome.gedit: selection 7 chars");
}

// The panel closed and opened again over another application before the first answered: the late
// answer is for an opening that is over and changes nothing.
TEST(AppDelegate, ALateSelectionOfAnEarlierOpeningIsDropped) {
    // Written on the reading thread and read on the GUI thread, hence atomic. Declared before the
    // shell, so it is still there when the shell is destroyed.
    std::atomic<bool> firstAnswered = false;
    Shell shell;
    shell.delegate->didFinishLaunching();
    // Process 2 answers at once, the other after 600 ms. That is longer than the 300 ms spent
    // below, so the first answer is still due when the panel opens again.
    shell.readSelection = [&](pid_t pid) -> std::optional<std::string> {
        if (pid == 2) return "Beta";
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        firstAnswered = true;
        return "Alpha";
    };
    shell.front = RunningApplication{1, "A", "org.example.A", std::nullopt};
    shell.delegate->togglePanel();
    // Closes the first opening while its read is still running.
    shell.delegate->togglePanel();
    spinEventLoop(300); // past the guard against the closing click reopening it
    shell.front = RunningApplication{2, "B", "org.example.B", std::nullopt};
    shell.delegate->togglePanel();
    ASSERT_TRUE(shell.delegate->panelWindow()->isVisible());
    ASSERT_TRUE(spinEventLoopUntil([&] { return firstAnswered.load(); }));
    // The flag is set just before the reader returns, so the late answer needs a little longer to
    // arrive. Checking at once could pass before it had a chance to do harm.
    spinEventLoop(50);
    EXPECT_EQ(shell.delegate->panelModel().selection(), "Beta");
    EXPECT_TRUE(buttonTitled(*shell.delegate->panel(), "把「Beta」加入词典"));
    // "Alpha" has 5 characters; a dropped answer must not leave its log line behind either.
    EXPECT_FALSE(shell.logged("panel opened over org.example.A: selection 5 chars"));
}

TEST(AppDelegate, PanelRowsRunTheirActions) {
    Shell shell;
    shell.delegate->didFinishLaunching();
    shell.front = RunningApplication{4242, "App", "org.gnome.gedit", std::nullopt};
    shell.selected = "Tarvish";
    // A recording long enough to bring up the row for recovery, which the test clicks further
    // down.
    shell.dictation.recoverable = 16000 * 75;
    shell.delegate->togglePanel();
    MenuBarPanel& panel = *shell.delegate->panel();
    // The dictionary row exists only after the selection has been read, so the first click waits
    // for it.
    ASSERT_TRUE(spinEventLoopUntil([&] { return shell.delegate->panelModel().selection().has_value(); }));

    EXPECT_TRUE(panel.click("把「Tarvish」加入词典"));
    spinEventLoop(10);
    EXPECT_EQ(shell.app.added, std::vector<std::string>{"Tarvish"});
    EXPECT_TRUE(panel.texts().contains("已加入词典：Tarvish"));

    EXPECT_TRUE(panel.click("恢复上一段录音"));
    EXPECT_EQ(shell.dictation.calls.back(), "recoverLast");
    EXPECT_FALSE(shell.delegate->panelWindow()->isVisible());

    // Changes the controller's state without reporting it, so the panel still offers to start. The
    // click must be passed on all the same.
    shell.dictation.current = DictationActivity::processing;
    EXPECT_TRUE(panel.click("开始免提听写"));
    EXPECT_EQ(shell.dictation.calls.back(), "begin hands-free") << "the controller refuses it on its own";
    shell.dictation.report(DictationActivity::recording);
    spinEventLoop(10);
    EXPECT_TRUE(panel.click("结束并插入"));
    EXPECT_EQ(shell.dictation.calls.back(), "finish");

    EXPECT_TRUE(panel.click("设置…"));
    ASSERT_TRUE(shell.delegate->mainWindow());
    EXPECT_EQ(shell.delegate->navigation().section(), SidebarSection::general);
    EXPECT_EQ(shell.delegate->mainWindow()->size().width(), 1040);
    // Kept to compare with the page shown after the next click.
    QWidget* settingsPage = shell.delegate->mainWindow()->currentPage();
    EXPECT_TRUE(panel.click("历史记录"));
    EXPECT_NE(shell.delegate->mainWindow()->currentPage(), settingsPage) << "the one window switches its page";
    // With no section chosen, a reopen has to fall back to home.
    shell.delegate->navigation().setSection(std::nullopt);
    shell.delegate->reopen();
    EXPECT_EQ(shell.delegate->navigation().section(), SidebarSection::home);
}

TEST(AppDelegate, TheOfflineSwitchGivesBackTheProviderChosenBefore) {
    // Starts from a provider other than offline, so the second click has something to give back.
    Shell shell([](FakeShellModel& app) { app.current.provider = ProviderKind::openAICompatible; });
    shell.delegate->didFinishLaunching();
    shell.delegate->togglePanel();
    // Searches anew for each click instead of keeping a button, and gives null if none is without
    // a text.
    auto offlineSwitch = [&] {
        // The switch is the row's only unnamed button.
        for (QAbstractButton* button : shell.delegate->panel()->findChildren<QAbstractButton*>())
            if (button->text().isEmpty()) return button;
        return static_cast<QAbstractButton*>(nullptr);
    };
    offlineSwitch()->click();
    EXPECT_EQ(shell.app.current.provider, ProviderKind::offline);
    // Lets the panel take in the change to offline before the switch is clicked back.
    spinEventLoop(10);
    offlineSwitch()->click();
    EXPECT_EQ(shell.app.current.provider, ProviderKind::openAICompatible);
}

TEST(AppDelegate, TodaysFiguresAreCountedOnceForEachChangeAndAnOlderCountNeverWins) {
    Shell shell;
    shell.delegate->didFinishLaunching();
    shell.delegate->togglePanel();
    MenuBarPanel& panel = *shell.delegate->panel();
    // Drops the question asked when the panel opened, so that the count of two below covers just
    // the two changes.
    shell.app.statsAnswers.clear();
    shell.app.stats = {2, 120, 30};
    emit shell.app.historyChanged();
    // Copied out, because the next question is added to the same list and this answer is to be
    // given later.
    auto older = shell.app.statsAnswers.back();
    shell.app.stats = {3, 12345, 30};
    emit shell.app.historyChanged();
    ASSERT_EQ(shell.app.statsAnswers.size(), 2u);
    // The answers come in reverse order: the newer one first, then the older. The words must stay
    // at 12345 and not fall back to 120.
    shell.app.statsAnswers.back()();
    older();
    EXPECT_EQ(panel.today().words, 12345);
    spinEventLoop(10);
    EXPECT_TRUE(shell.app.statsAnswers.size() == 2) << "a redraw asks the history nothing";
    // Formats the number by the current locale, so the check does not depend on how the test
    // machine groups digits.
    EXPECT_TRUE(panel.texts().contains(QLocale().toString(12345)));
}

// What comes in after the panel opened (today's figures, a change of the model) changes its parts in
// place: every control the user saw, the row under the pointer and the one with the focus, stays.
TEST(AppDelegate, ChangesAfterThePanelOpenedKeepItsControls) {
    Shell shell;
    shell.delegate->didFinishLaunching();
    shell.delegate->togglePanel();
    MenuBarPanel& panel = *shell.delegate->panel();
    // A QPointer turns null when its widget is destroyed, which is how a rebuilt part shows up
    // below.
    std::vector<QPointer<QWidget>> controls;
    for (QWidget* widget : panel.findChildren<QWidget*>()) controls.emplace_back(widget);
    ASSERT_FALSE(shell.app.statsAnswers.empty());
    shell.app.stats = {3, 12345, 30};
    // Delivers the figures asked for at the opening, now that every control has been noted down.
    shell.app.statsAnswers.back()();
    emit shell.app.changed();
    spinEventLoop(10);
    EXPECT_TRUE(panel.texts().contains(QLocale().toString(12345)));
    for (const QPointer<QWidget>& control : controls) EXPECT_TRUE(control) << "a part of the open panel was made again";
    EXPECT_TRUE(shell.delegate->panelWindow()->isVisible());
}

TEST(AppDelegate, CopyingTheWaitingResultClearsIt) {
    // Set directly and before the delegate is made, so the result is already waiting at launch.
    Shell shell([](FakeShellModel& app) { app.pending = "parked text"; });
    shell.delegate->didFinishLaunching();
    shell.delegate->togglePanel();
    EXPECT_TRUE(shell.delegate->panel()->texts().contains("没找到输入框 · 待复制"));
    EXPECT_TRUE(shell.delegate->panel()->click("复制"));
    EXPECT_EQ(QApplication::clipboard()->text(), "parked text");
    // Copying has to take the text out of the model itself; the icon then follows after a turn of
    // the event loop.
    EXPECT_FALSE(shell.app.pending);
    spinEventLoop(20);
    EXPECT_FALSE(shell.delegate->statusItem()->showsPending());
}

} // namespace
