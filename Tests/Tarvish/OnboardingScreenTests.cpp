// The first-run wizard on a real X server (scripts/test-env/with-xvfb.sh): every step in light and
// dark, with the states a user meets on the way (nothing granted, a sign-in waiting, a download
// running, the practice result, a failed voice-model download, no microphone), and the key cap lit
// by the real hotkey monitor while XTest holds the trigger. The pictures are left in the build folder
// (Tests/Tarvish/screenshots) to be looked at.

// First: the hotkey monitor has a member named like a Qt keyword macro.
#include "Tarvish/Dictation/HotkeyMonitor.h"

#include "AppModelHarness.h"
#include "EnglishInterface.h"
#include "InterfaceLanguages.h"
#include "TextFit.h"
#include "FakeEnrollmentServices.h"
#include "FakeOnboardingApp.h"
#include "Support/EventLoopWatch.h"
#include "Support/FakeAccessibility.h"
#include "Support/FakeAudioHardware.h"
#include "Support/FakeAudioInput.h"
#include "Support/ManualExecutor.h"
#include "Support/VirtualClock.h"
#include "Support/FakeShell.h"
#include "Support/FakeUpdateFramework.h"
#include "Support/RecordingURLOpener.h"
#include "Support/XTestKeyboard.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/Onboarding/AppOnboarding.h"
#include "Tarvish/Onboarding/OnboardingCards.h"
#include "Tarvish/Onboarding/OnboardingStepViews.h"
#include "Tarvish/Onboarding/OnboardingWindow.h"
#include "Tarvish/Onboarding/StepViewParts.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/Shell/AppDelegate.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/HotkeyHooks.h"
#include "Tarvish/Shell/ShellWindows.h"
#include "Tarvish/Voice/VoiceEnrollmentSheet.h"
#include "TarvishCore/Platform/KeyEventSource.h"
#include "TarvishCore/Support/Clock.h"
#include "TestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarvish {
namespace {

using StepViewParts::localized;
using testing::FakeOnboardingApp;
using testing::screenshotFolder;
using testing::spinEventLoop;
using testing::cutTexts;
using testing::spinEventLoopUntil;

constexpr int controlRight = 105; // the X key code of Control_R in Xvfb's keymap

// Renders the widget tree itself rather than copying the screen, so other windows do not matter.
// The image returned is in device pixels: a caller that samples a point must first multiply it by
// the image's devicePixelRatio().
QImage shoot(QWidget& window, const QString& name) {
    QImage image = window.grab().toImage();
    image.save(screenshotFolder() + "/onboarding-" + name + ".png");
    return image;
}

// Lists labels first and buttons after them, so the order says nothing about the layout. Callers
// use contains() to match a whole text and filter() to find a part of one.
QStringList texts(QWidget& root) {
    QStringList found;
    // isVisibleTo() asks whether the label would show if the root did, which leaves out texts
    // hidden on the current step even before the window itself is mapped.
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root)) found << label->text();
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root)) found << button->text();
    return found;
}

// The first row of the step on screen (the steps left behind go only when the event loop is idle).
DictionaryStartRow* firstVisibleRow(QWidget& window) {
    for (DictionaryStartRow* row : window.findChildren<DictionaryStartRow*>())
        if (row->isVisibleTo(&window)) return row;
    // Throwing instead of returning null lets callers click the result directly; gtest reports the
    // exception as a failure of the running test.
    throw std::runtime_error("no row on screen");
}

// Sends the key to the window itself, not to the widget with the focus, and returns once it has
// been handled, so the step can be checked on the next line. It is a press without a release.
void pressReturn(QWidget& window) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
}

HistoryItem practiceDictation() {
    HistoryItem item;
    item.id = "practice";
    item.text = "帮我约一下明天下午四点的会，然后把议程发给大家。";
    item.outcome = "ok";
    // Shown with one decimal: the first-dictation step turns 1.04 into "1.0 秒", which the walk
    // through the steps checks.
    item.latencySeconds = 1.04;
    return item;
}

class OnboardingScreenTest : public ::testing::Test {
protected:
    OnboardingScreenTest() { testing::testApplication(); }
    // The appearance is shared by the whole process, so a test that forced light or dark would
    // otherwise hand its mode on to the next one.
    ~OnboardingScreenTest() override { Appearance::shared().setMode(AppearanceMode::system); }

    // Builds the window over whatever app points to at this moment, so a test that wants a fresh
    // double must replace app before the call. The finish exit writes to this fixture, so the
    // window must not outlive the test; callers keep it in a local.
    std::unique_ptr<OnboardingWindow> wizard() {
        auto window = std::make_unique<OnboardingWindow>(app, OpenRouterLogin::Services{mainThread, SystemClock::shared(), browser},
                                                         OnboardingModel::Exits{[this] { ++finished; }, {}});
        window->show();
        spinEventLoopUntil([&] { return window->isVisible(); }, 3000);
        return window;
    }
    // The wizard on its hotkey step, with everything before it granted and ready.
    std::unique_ptr<OnboardingWindow> atHotkeyStep() {
        app->refreshPermissions();
        app->engine = EngineState::ready();
        auto window = wizard();
        goTo(*window, 2);
        return window;
    }
    // Moves forward through the wizard's own primary action, so a step that is not ready holds it
    // back as it would a user. The tries are bounded by stepCount, otherwise a held step would
    // loop for ever. Steps count from 0. When the wizard is already on the step, the loop does
    // nothing and just the wait for the slide remains.
    void goTo(OnboardingWindow& window, int step) {
        for (int tries = 0; tries < OnboardingModel::stepCount && window.model().step() < step; ++tries)
            window.model().primary();
        // A fatal assertion leaves this function but not the caller's, and it needs a function
        // returning void, which is why goTo has no result.
        ASSERT_EQ(window.model().step(), step) << "held back on the way";
        spinEventLoop(400); // past the step's slide
    }

    // Tests change its fields directly and then call announce() to make the window show them, or
    // wait for the window's periodic permission refresh.
    std::shared_ptr<FakeOnboardingApp> app = std::make_shared<FakeOnboardingApp>();
    QtMainThreadExecutor mainThread;
    testing::RecordingURLOpener browser;
    // Counts runs of the finish exit. It belongs to the fixture, so a test that walks the wizard
    // more than once must set it back to 0 in between.
    int finished = 0;
};

// One walk through all eight steps per scheme, with the double's state changed between pictures.
// The order matters: each step needs the state that lets the one before it go on, and a state is
// cleared before the next one is shown.
TEST_F(OnboardingScreenTest, EveryStepInLightAndDark) {
    for (const AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const QString scheme = mode == AppearanceMode::light ? "light" : "dark";
        Appearance::shared().setMode(mode);
        app = std::make_shared<FakeOnboardingApp>();
        app->system = {Permissions::Microphone::denied, false, true};
        app->refreshPermissions();
        // Set before the window opens, so that step 1 is already downloading when the walk gets
        // there. Step 0 depends on the permissions, and the loading engine does not keep it from
        // going on.
        app->engine = EngineState::loading("下载语音模型");
        app->downloading = ModelManager::Progress{0.42, "下载语音模型 42%"};
        auto window = wizard();
        EXPECT_EQ(window->size(), QSize(640, 560));

        // Nothing granted, the microphone asked for in vain: the help shows, the button stays off.
        window->model().requestMicrophone();
        spinEventLoop(300);
        EXPECT_FALSE(window->primaryButton()->isEnabled());
        // The counter on screen starts at 1 while step() starts at 0, so step() == 0 reads "1 /
        // 8".
        EXPECT_TRUE(texts(*window).contains("1 / 8"));
        pressReturn(*window);
        EXPECT_EQ(window->model().step(), 0) << "Return does nothing while the button is disabled";
        shoot(*window, "0-permissions-" + scheme);
        // Neither refreshPermissions() nor announce() is called here, on purpose: the button can
        // turn on only if the window asks again by itself. The 3000 ms limit leaves room for about
        // three of its one-second refreshes.
        app->system = {Permissions::Microphone::authorized, true, true};
        spinEventLoopUntil([&] { return window->primaryButton()->isEnabled(); }, 3000);
        EXPECT_TRUE(window->primaryButton()->isEnabled()) << "the one-second refresh ticks both cards";
        shoot(*window, "0-permissions-granted-" + scheme);
        // On a Wayland session the step says what dictation reaches, without holding the user back.
        app->system.waylandSession = true;
        const auto notice = [&] { return !texts(*window).filter("Wayland").isEmpty(); };
        EXPECT_TRUE(spinEventLoopUntil(notice, 3000));
        EXPECT_TRUE(window->primaryButton()->isEnabled());
        shoot(*window, "0-permissions-wayland-" + scheme);
        // Taking the session type back checks that the notice also goes away, and keeps it out of
        // the later pictures.
        app->system.waylandSession = false;
        EXPECT_TRUE(spinEventLoopUntil([&] { return !notice(); }, 3000));

        pressReturn(*window);
        EXPECT_EQ(window->model().step(), 1) << "Return is the primary button";
        // The wizard is on step 1 already, so this is just the wait for the slide to end before
        // the picture is taken.
        goTo(*window, 1);
        shoot(*window, "1-prepare-downloading-" + scheme);
        EXPECT_FALSE(window->primaryButton()->isEnabled());
        window->model().prepare().signIn();
        spinEventLoop(300);
        EXPECT_TRUE(texts(*window).contains("取消")) << "the sign-in waits for the browser";
        shoot(*window, "1-prepare-waiting-" + scheme);
        // The waiting sign-in is ended first, so that the next picture shows the models' state
        // alone.
        window->model().prepare().cancel();
        app->downloading.reset();
        app->engine = EngineState::ready();
        // The speech engine is ready while the English model still loads, and the button must be
        // on: the second model does not hold the user back.
        app->whisper = EngineState::loading("准备英文增强模型（首次约 2 分钟）");
        // The lines above assign plain fields, so this call is what tells the window to read them
        // again.
        app->announce();
        spinEventLoop(300);
        EXPECT_TRUE(window->primaryButton()->isEnabled());
        shoot(*window, "1-prepare-ready-" + scheme);
        // An English model that could not be fetched says how to bring it by hand.
        app->whisper = EngineState::failed("英文增强模型加载失败");
        app->announce();
        spinEventLoop(300);
        shoot(*window, "1-prepare-english-failed-" + scheme);
        // The click returns with the help still open, so the box can be looked up among the
        // window's children and photographed afterwards. The list is a copy, so a click that adds
        // widgets does not disturb the loop.
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == "手动安装…") button->click();
        spinEventLoop(200);
        auto* help = window->findChild<QMessageBox*>();
        ASSERT_TRUE(help) << "the English model's help to bring it by hand";
        EXPECT_TRUE(help->informativeText().contains(".complete"));
        help->grab().save(screenshotFolder() + "/onboarding-1-prepare-english-by-hand-" + scheme + ".png");
        help->close();

        // This gets past step 1 because the engine is ready, even though the English model has
        // just failed.
        goTo(*window, 2);
        shoot(*window, "2-hotkey-" + scheme);
        goTo(*window, 3);
        app->last = practiceDictation();
        // The text alone is handed over here; the seconds shown next to it belong to app->last,
        // which therefore has to be set first.
        window->model().setPractice(app->last->text);
        spinEventLoop(300);
        EXPECT_TRUE(texts(*window).contains("松开到出字 1.0 秒"));
        shoot(*window, "3-first-dictation-" + scheme);
        goTo(*window, 4);
        shoot(*window, "4-tricks-" + scheme);
        goTo(*window, 5);
        shoot(*window, "5-dictionary-" + scheme);
        // The percentage is cut off, not rounded: 0.999 must read "99%", so that the step does not
        // claim 100% while the download still runs.
        app->isolationProgress = ModelManager::Progress{0.999, "下载声纹模型"};
        goTo(*window, 6);
        EXPECT_TRUE(texts(*window).contains("99%"));
        shoot(*window, "6-voice-downloading-" + scheme);
        // Progress is cleared before the failure is set, so the step shows the failure alone.
        app->isolationProgress.reset();
        app->failure = DownloadFailure(std::make_exception_ptr(std::runtime_error("network down")));
        app->announce();
        spinEventLoop(200);
        shoot(*window, "6-voice-failed-" + scheme);
        app->failure.reset();
        // Clearing this flag models a build without the voice model, where the step must explain
        // itself and offer no download.
        app->isolationInBuild = false;
        app->announce();
        spinEventLoop(200);
        EXPECT_TRUE(texts(*window).contains("此版本不提供声纹模型，这一步可以跳过。"));
        EXPECT_TRUE(texts(*window).filter("下载声纹模型").isEmpty()) << "no download to offer";
        shoot(*window, "6-voice-unavailable-" + scheme);
        app->isolationInBuild = true;
        app->isolationInstalled = true;
        // The model is installed but there is no input device, the last of the states this step
        // can be in here.
        app->input.reset();
        app->announce();
        spinEventLoop(200);
        shoot(*window, "6-voice-no-microphone-" + scheme);
        // Leaving step 6 without a microphone must work, since enrolling a voice is not required
        // to finish.
        goTo(*window, 7);
        EXPECT_TRUE(texts(*window).contains("开始使用"));
        shoot(*window, "7-done-" + scheme);
        window->primaryButton()->click();
        EXPECT_EQ(finished, 1);
        // The dark round expects exactly one finish of its own.
        finished = 0;
    }
}

// The visible push button with this title, if any.
QPushButton* visibleButton(QWidget& window, const QString& title) {
    // The title must match in full, so callers pass it in the language on screen. A button whose
    // title changes with its state has to be looked up before the change and kept by pointer.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->isVisibleTo(&window) && button->text() == title) return button;
    return nullptr;
}

// Step 2 on a computer without a network and without a browser, in Chinese and in English: the model's
// failure says what is wrong and what to do, a retry shows that it runs and that it ran, the note names
// the folders for files brought by hand, and the sign-in shows its address with a copy button.
TEST_F(OnboardingScreenTest, TheSecondStepOfflineAndWithoutABrowserSaysWhatToDoInBothLanguages) {
    Appearance::shared().setMode(AppearanceMode::light);
    for (const testing::ShownLanguage inLanguage : testing::shownLanguages) {
        // Has to exist before the strings below are translated and the window is built. It is
        // declared ahead of the window, so the language changes back only after the window is
        // gone.
        const testing::InterfaceIn interface(inLanguage);
        const QString language = testing::code(inLanguage);
        // The same string is given to the double as the failure and later looked for on screen, so
        // the test checks that the message arrives unchanged in both languages.
        const std::string offline =
            L10n::tr("找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。");
        app = std::make_shared<FakeOnboardingApp>();
        app->refreshPermissions();
        app->engine = EngineState::failed(offline);
        // The opener belongs to the fixture and is shared by the rounds, which is why it is set
        // back at the end and why the address is compared with the last one opened.
        browser.noBrowser = true;
        auto window = wizard();
        goTo(*window, 1);
        const QStringList shown = texts(*window);
        EXPECT_TRUE(shown.contains(QString::fromStdString(offline))) << shown.join(" | ").toStdString();
        EXPECT_FALSE(shown.filter("/home/ada/.local/share/Corvane/Models/sense-voice").isEmpty());
        EXPECT_TRUE(window->primaryButton()->isEnabled()) << "the user goes on; the model comes when it can";
        shoot(*window, "1-prepare-offline-" + language);

        QPushButton* retry = visibleButton(*window, localized("重试"));
        ASSERT_TRUE(retry);
        // Stands in for the model starting over: the hook moves the engine from failed to loading,
        // as a real retry would. It must be in place before the click.
        app->preparing = [this] { app->engine = EngineState::loading(L10n::tr("下载语音模型")); };
        retry->click();
        spinEventLoop(200);
        // Checked through the pointer found earlier: the button stays the same widget and changes
        // its title and its enabled state.
        EXPECT_EQ(retry->text(), localized("正在重试…"));
        EXPECT_FALSE(retry->isEnabled());
        shoot(*window, "1-prepare-retrying-" + language);
        // The second failure carries the same message as the first, so without a count the user
        // could not tell that the retry had run. The text expected is the message followed by
        // "（已重试 1 次）".
        app->engine = EngineState::failed(offline);
        app->announce();
        spinEventLoop(200);
        EXPECT_TRUE(texts(*window).contains(QString::fromStdString(offline + L10n::tr("（已重试 %lld 次）", std::int64_t{1}))));
        EXPECT_TRUE(retry->isEnabled());

        window->model().prepare().signIn();
        QLineEdit* address = nullptr;
        // The field appears some time after the sign-in starts, so it is polled for. The lambda
        // fills address, and the wait ends as soon as a visible field holds the expected prefix.
        ASSERT_TRUE(spinEventLoopUntil([&] {
            for (QLineEdit* field : window->findChildren<QLineEdit*>())
                if (field->isVisibleTo(window.get()) && field->text().startsWith("https://openrouter.ai/auth")) address = field;
            return address != nullptr;
        }, 3000)) << "the address to open by hand is shown";
        // The address to open by hand must be the very one the failed browser was given, or the
        // sign-in completed there would not be the one waiting here.
        EXPECT_EQ(address->text().toStdString(), browser.opened.back());
        EXPECT_TRUE(texts(*window).contains(localized("没能打开浏览器。在这台电脑的浏览器里打开下面的地址，完成登录：")));
        QPushButton* copy = visibleButton(*window, localized("复制地址"));
        ASSERT_TRUE(copy);
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address->text());
        shoot(*window, "1-prepare-no-browser-" + language);
        // Joining the list makes a failure print the texts that do not fit, not just their number.
        // It is checked here because this state puts the most unusual content on the step: the
        // explanation, the address and the copy button.
        EXPECT_EQ(cutTexts(*window).join("\n").toStdString(), "") << "while the sign-in waits, " << language.toStdString();
        window->model().prepare().cancel();
        browser.noBrowser = false;
    }
}

// Step 2 with files placed by hand that were refused: the note says which file and what to do, above
// where the files go, in both languages.
TEST_F(OnboardingScreenTest, TheSecondStepNamesAPlacedFileItRefusedAndWhy) {
    Appearance::shared().setMode(AppearanceMode::light);
    for (const bool english : {false, true}) {
        // Stays empty in the Chinese round. In the English one it is filled before the strings are
        // translated, and its end at the close of the round restores the language.
        std::optional<testing::EnglishInterface> interface;
        if (english) interface.emplace();
        app = std::make_shared<FakeOnboardingApp>();
        app->refreshPermissions();
        app->engine = EngineState::failed(
            L10n::tr("找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。"));
        app->refusal = ModelFileFault{"/home/ada/.local/share/Corvane/Models/silero_vad.onnx",
                                      ModelFileFault::Reason::notVoiceActivity};
        auto window = wizard();
        goTo(*window, 1);
        // Built with the application's own helper, so the test fixes where the refusal stands in
        // the note and leaves the wording free to change.
        const QString refusal = QString::fromStdString(ModelHelp::placedFileRefused(*app->refusal));
        const QStringList note = texts(*window).filter(refusal);
        // A single entry means that the refusal and the folders share one label; the checks below
        // then prove their order, refusal first and a line break after it.
        ASSERT_EQ(note.size(), 1) << texts(*window).join(" | ").toStdString();
        EXPECT_TRUE(note.front().startsWith(refusal + "\n"));
        EXPECT_TRUE(note.front().contains("/home/ada/.local/share/Corvane/Models/sense-voice"));
        shoot(*window, QString("1-prepare-placed-file-refused-") + (english ? "en" : "zh"));
    }
}

// Follows a key from the X server through the event source and the monitor into the double, and
// from there to the painted cap. The pixels are compared as well as the state, since a cap could
// report itself pressed and still be drawn unlit.
TEST_F(OnboardingScreenTest, TheKeyCapLightsWhileTheRealMonitorSeesTheTriggerHeld) {
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    auto source = KeyEventSource::system(mainThread);
    HotkeyMonitor monitor(*source);
    // The monitor numbers keys differently from X: right Control is 62 here, while XTest has to
    // press X key code 105 to produce it.
    monitor.setHotkey(Hotkey{62, 0}); // right Control, the desktop's default trigger
    // What the dictation controller does with the monitor's reports.
    monitor.onTriggerState = [this](bool pressed) {
        app->keyDown = pressed;
        // Stays true once set: on release keyDown becomes false but keySeen keeps its value, and
        // that keeps the confirmation on screen after the key is up.
        app->keySeen = app->keySeen || pressed;
        app->announce();
    };
    ASSERT_TRUE(monitor.start());
    auto window = atHotkeyStep();
    BigKeycap* keycap = window->findChild<BigKeycap*>();
    ASSERT_NE(keycap, nullptr);
    EXPECT_EQ(keycap->label().toStdString(), "右 Ctrl");
    EXPECT_TRUE(texts(*window).contains("等你按一下…"));

    keyboard.press(controlRight);
    ASSERT_TRUE(spinEventLoopUntil([&] { return keycap->pressed(); }, 5000));
    spinEventLoop(400); // the spring settles
    const QImage held = shoot(*window, "2-hotkey-held");
    // The point is 30 logical pixels below the middle of the cap, in window coordinates. The grab
    // is in device pixels, so it is scaled before the lookup: at a ratio of 2, (100, 200) reads
    // the pixel at (200, 400).
    const QPoint centre = keycap->mapTo(window.get(), keycap->rect().center() + QPoint(0, 30));
    const QColor lit = held.pixelColor(centre * held.devicePixelRatio());
    const QColor accent = DS::accent().resolved();
    // Only the hue is compared, with a tolerance of 12 degrees, so a lighter or darker shade of
    // the accent still counts as lit.
    EXPECT_LT(std::abs(lit.hue() - accent.hue()), 12) << "the held key cap is filled with the accent colour";
    EXPECT_TRUE(texts(*window).contains("收到了，快捷键可用"));

    keyboard.release(controlRight);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !keycap->pressed(); }, 5000));
    spinEventLoop(400);
    const QImage released = shoot(*window, "2-hotkey-released");
    EXPECT_NE(released.pixelColor(centre * released.devicePixelRatio()), lit) << "released, the cap is faint again";
    EXPECT_TRUE(texts(*window).contains("收到了，快捷键可用")) << "the confirmation stays";
}

// The hotkey step over the real application model, with the hooks wired as the application wires
// them: the recorder pauses the dictation key while it listens, and the key it records reaches the
// dictation at once.
TEST_F(OnboardingScreenTest, AKeyRecordedInTheHotkeyStepReachesTheDictation) {
    constexpr int altRight = 108;
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    testing::AppModelHarness home;
    AppModel& model = home.start();
    testing::FakeShellDictation dictation;
    // The hooks get a function that returns the dictation, not the object itself, so the calls
    // they make end up in the double's list in the order they happened.
    connectHotkeyHooks(model, [&]() -> ShellDictation& { return dictation; });
    testing::FakeAudioInput input(home.audio);
    auto onboarding = std::make_shared<AppOnboarding>(
        model, AppOnboarding::Desktop{home.audio, input, home.main, std::make_shared<testing::FakeAccessibility>(), {}});
    // A bare model, without a window: inside this test the name hides the fixture's wizard(), and
    // the step is shown as a widget of its own.
    OnboardingModel wizard(onboarding, OpenRouterLogin::Services{home.main, home.clock, browser}, {});
    std::unique_ptr<StepView> step(findKeyStep(wizard));
    step->show();
    ASSERT_TRUE(spinEventLoopUntil([&] { return step->isVisible(); }, 3000));
    QPushButton* record = nullptr;
    for (QPushButton* button : step->findChildren<QPushButton*>())
        if (button->text() == "录制快捷键") record = button;
    ASSERT_NE(record, nullptr);

    record->click();
    // No event loop runs between the click and this check, so the key must be suspended during the
    // click itself.
    EXPECT_EQ(dictation.calls, std::vector<std::string>{"suspend"}) << "the current key does not dictate meanwhile";
    spinEventLoop(200); // the keyboard grab reaches the server
    keyboard.tap(altRight);
    ASSERT_TRUE(spinEventLoopUntil([&] { return model.settings().customHotkey.has_value(); }, 5000));
    // The recorder stores the application's key code: X key code 108 was tapped and 61 is saved.
    EXPECT_EQ(model.settings().customHotkey->keyCode, 61) << "right Alt";
    // Comparing the whole list fixes the order and rules out extra calls: dictation resumes first
    // and then takes over the new key.
    EXPECT_EQ(dictation.calls, (std::vector<std::string>{"suspend", "resume", "applySettings"}));
}

TEST_F(OnboardingScreenTest, TheEnrolRowOpensTheSheetForTheMicrophoneInUse) {
    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    testing::ManualExecutor recorderThread;
    testing::VirtualClock clock;
    // The lambda refers to the locals above, so they are declared before the window and outlive
    // it.
    app->makeEnrollment = [&](const EnrollTarget& target) {
        auto recorder = std::make_shared<AudioRecorder>(hardware, input, recorderThread, clock);
        return std::make_unique<VoiceEnrollment>(std::make_shared<testing::FakeEnrollmentServices>(), recorder, target);
    };
    app->refreshPermissions();
    app->engine = EngineState::ready();
    app->isolationInstalled = true;
    auto window = wizard();
    goTo(*window, 6);
    firstVisibleRow(*window)->click();
    ASSERT_EQ(app->enrolled.size(), 1u);
    EXPECT_EQ(app->enrolled[0].name, "USB Microphone");
    VoiceEnrollmentSheet* sheet = nullptr;
    // The sheet is a window of its own, so it is found among the top-level widgets; the parent
    // check below makes sure that it belongs to this wizard.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* made = dynamic_cast<VoiceEnrollmentSheet*>(top)) sheet = made;
    ASSERT_NE(sheet, nullptr) << "the sheet opens over the wizard";
    EXPECT_EQ(sheet->parentWidget(), window.get());
    EXPECT_TRUE(spinEventLoopUntil([&] { return sheet->isVisible(); }, 3000));
    EXPECT_EQ(sheet->enrollment().target().uid, "alsa_input.usb");
    shoot(*sheet, "6-voice-enrolment-sheet");
    sheet->close();
}

// The wizard as the shell opens it on a first launch, over doubles of the model and the controller.
struct FirstLaunch {
    explicit FirstLaunch(std::shared_ptr<FakeOnboardingApp> wizardApp) : wizardApp(std::move(wizardApp)) {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{
            shell, [this]() -> ShellDictation& { return dictation; }, updater, [] { return std::nullopt; },
            [](pid_t) { return std::nullopt; }, "app.corvane.Corvane", "0.1.0", [](const std::string&) {}, {},
            [this](std::function<void()> finish, std::function<void()> openDictionary) -> std::unique_ptr<QWidget> {
                // Written as this->wizardApp because the constructor's parameter of the same name
                // has already been moved from.
                return std::make_unique<OnboardingWindow>(
                    this->wizardApp, OpenRouterLogin::Services{mainThread, SystemClock::shared(), browser},
                    OnboardingModel::Exits{std::move(finish), std::move(openDictionary)});
            },
            [] { return true; }});
        delegate->didFinishLaunching();
    }
    // The cast holds because the factory above makes nothing but OnboardingWindow. A null pointer
    // stays null, so callers can test the result before using it.
    OnboardingWindow* wizard() const { return static_cast<OnboardingWindow*>(delegate->onboardingWindow()); }

    std::shared_ptr<FakeOnboardingApp> wizardApp;
    testing::FakeShellModel shell;
    testing::FakeShellDictation dictation;
    AppUpdater updater{nlohmann::json::object(), [](auto&, auto&) { return std::make_unique<testing::FrameworkDouble>(); },
                       [](const std::string&) {}};
    QtMainThreadExecutor mainThread;
    testing::RecordingURLOpener browser;
    // Declared last so that it is destroyed first, while the doubles, the executor and the browser
    // it refers to are still alive.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(OnboardingScreenTest, FinishingMarksOnboardingDoneAndTheDictionaryRowOpensTheMainWindow) {
    // The wizard has two ways out, the dictionary row on step 5 and the button on step 7. Both
    // must mark onboarding as done, and just the first may open the main window.
    for (const bool throughDictionary : {false, true}) {
        SCOPED_TRACE(throughDictionary ? "dictionary row" : "get started");
        app->refreshPermissions();
        app->engine = EngineState::ready();
        FirstLaunch launch(app);
        ASSERT_TRUE(launch.wizard());
        ASSERT_TRUE(spinEventLoopUntil([&] { return launch.wizard()->isVisible(); }, 3000));
        goTo(*launch.wizard(), throughDictionary ? 5 : 7);
        if (throughDictionary)
            firstVisibleRow(*launch.wizard())->click();
        else
            launch.wizard()->primaryButton()->click();
        // Lets the closing of the wizard finish. From here on launch.wizard() is null and must not
        // be used.
        spinEventLoop(50);
        EXPECT_TRUE(launch.shell.current.hasOnboarded);
        EXPECT_EQ(launch.delegate->onboardingWindow(), nullptr) << "the wizard is closed and forgotten";
        EXPECT_EQ(launch.dictation.calls.back(), "startHotkey");
        EXPECT_EQ(launch.delegate->mainWindow() != nullptr, throughDictionary);
        if (throughDictionary) {
            EXPECT_TRUE(launch.delegate->mainWindow()->isVisible());
            EXPECT_EQ(launch.delegate->navigation().section(), SidebarSection::dictionary);
        }
    }
}

// The model's first read of the permissions, when it is made, goes through the same worker: start-up does
// not wait for a bus that takes 2 s, the permissions are unknown until the read is in, and its answer is
// announced even when it equals the defaults.
TEST_F(OnboardingScreenTest, TheFirstReadOfThePermissionsNeverHoldsStartUp) {
    using namespace std::chrono_literals;
    // The second value equals a default-constructed Permissions, the case where comparing old with
    // new would find no change and announce nothing.
    for (const Permissions read : {Permissions{Permissions::Microphone::authorized, true, false}, Permissions{}}) {
        testing::AppModelHarness home;
        // Atomic because the read runs on a worker thread while the test looks at the count from
        // its own.
        std::atomic<int> reads = 0;
        // In place before the model is made, so that start-up itself is watched; a 2 s read on
        // this thread would hold the loop.
        testing::EventLoopWatch watch("the model is made");
        AppModel& model = home.start([&](AppModel::Environment& environment) {
            environment.permissions = [&reads, read] {
                std::this_thread::sleep_for(2s);
                ++reads;
                return read;
            };
        });
        EXPECT_FALSE(model.permissionsKnown());
        int announcements = 0;
        QObject::connect(&model, &AppModel::permissionsChanged, [&] { ++announcements; });
        ASSERT_TRUE(spinEventLoopUntil([&] {
            // The harness's main executor has to be run by hand, so each poll runs what is queued
            // there before asking whether the answer is in.
            home.main.runUntilIdle();
            return model.permissionsKnown();
        }, 20'000));
        EXPECT_EQ(model.permissions(), read);
        EXPECT_EQ(announcements, 1);
        EXPECT_EQ(reads, 1);
    }
}

// The once-a-second read of the permissions asks the audio server, the session bus and the accessibility
// bus; here the application model's source takes 2 s, as a stuck bus does. The window never waits for it,
// shows what it read, and stops reading once it is closed.
TEST_F(OnboardingScreenTest, ThePermissionPollNeverHoldsTheWindowAndEndsWhenItCloses) {
    using namespace std::chrono_literals;
    testing::AppModelHarness home;
    std::atomic<bool> slow = false;
    AppModel& model = home.start([&](AppModel::Environment& environment) {
        environment.permissions = [&] {
            if (slow) std::this_thread::sleep_for(2s);
            // The accessibility value doubles as a marker: a quick read reports false and a slow
            // one true, so seeing true later proves that the answer of a slow read reached the
            // window.
            return Permissions{Permissions::Microphone::authorized, slow.load(), true};
        };
    });
    // Joins the wizard's double to the real model: the window's refreshes go to the model here,
    // and its answers come back through the connection below.
    app->refreshing = [&] { model.refreshPermissions(); };
    QObject::connect(&model, &AppModel::permissionsChanged, [&] {
        app->shownPermissions = model.permissions();
        app->announce();
    });
    const auto spinUntil = [&](const std::function<bool()>& done) {
        return spinEventLoopUntil([&] {
            home.main.runUntilIdle();
            return done();
        }, 20'000);
    };
    // Switched on after the model is made and before the window exists, so the refreshes the
    // wizard asks for meet the slow source.
    slow = true;
    auto window = wizard();
    {
        testing::EventLoopWatch watch("the wizard reads the permissions");
        ASSERT_TRUE(spinUntil([&] { return app->shownPermissions.accessibility; }));
        EXPECT_TRUE(window->primaryButton()->isEnabled()) << "the read arrived on the permissions step";

        window->close();
        const int refreshesWhenClosed = app->permissionRefreshes;
        // Longer than the one-second interval, so a poll still running after the close would raise
        // the count at least once.
        spinEventLoop(1500);
        EXPECT_EQ(app->permissionRefreshes, refreshesWhenClosed) << "a closed window reads nothing";
    }
    // Done outside the watched block, because waiting for a 2 s read would hold the loop. It also
    // has to happen before the test ends: slow is declared after home and is destroyed first,
    // while a running read still uses it.
    home.model.reset(); // waits for a read still running
}

// The key steps as an English-speaking user meets them, in both languages: the dictation key's name
// fits its big cap, and the command mode's caps come in the order its text gives.
TEST_F(OnboardingScreenTest, TheKeyStepsShowTheirKeysWholeAndInTheOrderOfTheirTextInBothLanguages) {
    for (const bool inEnglish : {false, true}) {
        std::optional<testing::EnglishInterface> english;
        if (inEnglish) english.emplace();
        const QString language = inEnglish ? "en" : "zh";
        app = std::make_shared<FakeOnboardingApp>();
        app->system = {Permissions::Microphone::authorized, true, true};
        auto window = atHotkeyStep();
        BigKeycap* keycap = window->findChild<BigKeycap*>();
        ASSERT_NE(keycap, nullptr);
        EXPECT_EQ(keycap->label(), inEnglish ? "Right Ctrl" : "右 Ctrl");
        shoot(*window, "2-hotkey-" + language);
        goTo(*window, 3);
        app->last = practiceDictation();
        window->model().setPractice(app->last->text);
        goTo(*window, 4);
        QList<Keycap*> caps;
        for (QWidget* child : window->findChildren<QWidget*>()) // a key cap has no meta-object of its own
            if (auto* cap = dynamic_cast<Keycap*>(child); cap && cap->isVisibleTo(window.get())) caps << cap;
        // findChildren() follows the widget tree, not the layout, so the caps are put into reading
        // order by their place in the window: by height first, then from left to right. Caps at
        // (300, 200) and (360, 200) share a row and are told apart by x.
        std::sort(caps.begin(), caps.end(), [&](Keycap* a, Keycap* b) {
            const QPoint first = a->mapTo(window.get(), QPoint()), second = b->mapTo(window.get(), QPoint());
            return std::pair(first.y(), first.x()) < std::pair(second.y(), second.x());
        });
        // Guards the two lookups below; the step may show more caps than these.
        ASSERT_GE(caps.size(), 2);
        EXPECT_EQ(caps[0]->text(), "Shift") << "held first, as the text says";
        EXPECT_EQ(caps[1]->text(), inEnglish ? "Right Ctrl" : "右 Ctrl");
        shoot(*window, "4-tricks-" + language);
    }
}

} // namespace
} // namespace tarvish
