// A first dictation into the wizard's own practice box, as a new user makes it: the wizard on a private
// desktop with a private audio server, the trigger key pressed with XTest while the practice box has
// the focus, an espeak-ng recording played into the microphone, the real corvane-engine with the tiny
// speech model, and the text and the result card checked in the wizard. Then the same with a key the
// user records in the wizard first, over the real application model wired as the application is.

// First: the hotkey monitor has a member named like a Qt keyword macro.
#include "Tarvish/Shell/DeskDictation.h"

#include "Tarvish/DesktopDictation.h"

#include "AppModelHarness.h"
#include "FakeOnboardingApp.h"
#include "Support/FakeAudioInput.h"
#include "Support/RecordingURLOpener.h"
#include "Tarvish/Dictation/AppDictationModel.h"
#include "Tarvish/Onboarding/AppOnboarding.h"
#include "Tarvish/Onboarding/OnboardingWindow.h"
#include "Tarvish/Onboarding/PracticeBox.h"
#include "Tarvish/Shell/HotkeyHooks.h"
#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Support/Files.h"

#include <QPushButton>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

using testing::controlRightKey;
using testing::pumpUntil;

bool shows(QWidget& root, const QString& text) {
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && label->text() == text) return true;
    return false;
}

// Gives the practice box of the wizard's current step the keyboard focus; false when it cannot.
bool focusPracticeBox(QWidget& wizard) {
    testing::pumpFor(500);
    PracticeBox* box = nullptr;
    for (PracticeBox* candidate : wizard.findChildren<PracticeBox*>())
        if (candidate->isVisibleTo(&wizard)) box = candidate;
    if (!box) return false;
    testing::focusWindowOf(::getpid());
    wizard.activateWindow();
    box->editor().setFocus();
    if (!pumpUntil([&] { return QApplication::focusWidget() == &box->editor(); }, 5000)) return false;
    testing::pumpFor(500); // the accessibility service hears of the focus
    return true;
}

// The real application model wired as the application wires it: its dictation, the hotkey hooks and
// the wizard's view of it. `start` starts the model in the harness.
struct WiredApplication {
    WiredApplication(QtMainThreadExecutor& mainThread, const std::function<AppModel&(testing::AppModelHarness&)>& start)
        : model(prepared(home, mainThread, start)), dictationModel(model),
          dictation({dictationModel, model.engines(), model.engine(), mainThread, tarvish::testing::buildTree::resources,
                     "corvane-onboarding-test", [] { return QApplication::activeWindow() != nullptr; }}),
          input(home.audio),
          onboarding(std::make_shared<AppOnboarding>(
              model, AppOnboarding::Desktop{home.audio, input, mainThread, Accessibility::system(), {}})) {
        connectHotkeyHooks(model, [this]() -> ShellDictation& { return dictation; });
        // Nobody listens to the test speaker.
        home.edit([](TarvishSettings& settings) {
            settings.playSounds = false;
            settings.useSecondEngine = false;
        });
    }
    static AppModel& prepared(testing::AppModelHarness& home, QtMainThreadExecutor& mainThread,
                              const std::function<AppModel&(testing::AppModelHarness&)>& start) {
        home.mainThread = &mainThread;
        home.engineExecutable = tarvish::testing::buildTree::engine;
        home.engineClock = []() -> Clock& { return SystemClock::shared(); };
        return start(home);
    }

    testing::AppModelHarness home;
    AppModel& model;
    AppDictationModel dictationModel;
    DeskDictation dictation;
    testing::FakeAudioInput input;
    std::shared_ptr<AppOnboarding> onboarding;
};

TEST(OnboardingDictation, ADictationLandsInThePracticeBoxAndTheResultCardFollows) {
    testing::prepareDesktopDictationFolders();
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    testing::TemporaryFolder folder;
    QtMainThreadExecutor mainThread;
    testing::FakeDictationModel dictation{folder.path(), mainThread};
    dictation.current.playSounds = false;
    RemoteEngine engine{tarvish::testing::buildTree::engine, mainThread};
    DictationEngine pipeline{std::make_shared<Rewriter>(std::nullopt, RewriteModel::haiku)};
    DictationDesk desk{{dictation, engine, pipeline, mainThread, tarvish::testing::buildTree::resources, "corvane-onboarding-test",
                        [] { return QApplication::activeWindow() != nullptr; }}};

    std::optional<RemoteEngine::Readiness> loaded;
    engine.waitLoaded(false, 60, [&](RemoteEngine::Readiness readiness) { loaded = readiness; });
    ASSERT_TRUE(pumpUntil([&] { return loaded.has_value(); }, 90000) && loaded->sense) << "the helper did not load the model";
    ASSERT_TRUE(desk.hotkey().start()) << "the keyboard cannot be watched";

    auto app = std::make_shared<testing::FakeOnboardingApp>();
    app->refreshPermissions();
    app->engine = EngineState::ready();
    testing::RecordingURLOpener browser;
    OnboardingWindow wizard(app, OpenRouterLogin::Services{mainThread, SystemClock::shared(), browser}, {});
    wizard.show();
    for (int step = 0; step < 3; ++step) wizard.model().primary();
    ASSERT_EQ(wizard.model().step(), 3);
    ASSERT_TRUE(focusPracticeBox(wizard));

    keyboard.press(controlRightKey);
    ASSERT_TRUE(pumpUntil([&] { return desk.controller().activity() == DictationController::Activity::recording; }, 5000));
    ASSERT_TRUE(pumpUntil(testing::microphoneOpen, 5000));
    const std::vector<float> hello = testing::recording("hello");
    testing::playIntoTestMicrophone(hello);
    testing::pumpFor(static_cast<int>(hello.size() / 16) + 400);
    keyboard.release(controlRightKey);

    ASSERT_TRUE(pumpUntil([&] { return wizard.model().practice() == "hello"; }, 30000))
        << "the practice box holds: " << wizard.model().practice();
    ASSERT_TRUE(pumpUntil([&] { return !dictation.history.recent(1).empty(); }, 10000));
    const auto rows = dictation.history.recent(1);
    EXPECT_EQ(rows[0].text, "hello");
    EXPECT_EQ(rows[0].outcome, "raw");
    // What the application model does with a delivered dictation.
    app->last = rows[0];
    app->announce();
    testing::pumpFor(200);
    EXPECT_TRUE(shows(wizard, "Corvane帮你做了这些"));
    EXPECT_TRUE(shows(wizard, QString::fromStdString(PracticeResult::whatHappened("raw"))))
        << "without a cleanup service the card claims no removed fillers";
    wizard.grab().save(testing::screenshotFolder() + "/onboarding-3-first-dictation-real.png");
}

// A new user records right Alt in the hotkey step and tries it there, which dictates nothing; on the
// next step it dictates at once, while right Control, the key it replaced, no longer dictates.
TEST(OnboardingDictation, AKeyRecordedInTheWizardDictatesAtOnce) {
    constexpr int altRightKey = 108;
    testing::prepareDesktopDictationFolders();
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    QtMainThreadExecutor mainThread;
    WiredApplication wired(mainThread, [](testing::AppModelHarness& home) -> AppModel& {
        testing::installTinySenseVoice(home.support / "Models");
        return home.start();
    });
    AppModel& model = wired.model;
    DeskDictation& dictation = wired.dictation;
    ASSERT_TRUE(dictation.startHotkey()) << "the keyboard cannot be watched";
    model.prepareEngines();
    ASSERT_TRUE(pumpUntil([&] { return model.engineState().isReady(); }, 120000)) << model.engineState().text;

    auto& onboarding = wired.onboarding;
    testing::RecordingURLOpener browser;
    OnboardingWindow wizard(onboarding, OpenRouterLogin::Services{mainThread, SystemClock::shared(), browser}, {});
    wizard.show();
    for (int step = 0; step < 2; ++step) wizard.model().primary();
    ASSERT_EQ(wizard.model().step(), 2);
    testing::pumpFor(500);
    QPushButton* record = nullptr;
    for (QPushButton* button : wizard.findChildren<QPushButton*>())
        if (button->isVisibleTo(&wizard) && button->text() == "录制快捷键") record = button;
    ASSERT_NE(record, nullptr);
    record->click();
    testing::pumpFor(300); // the keyboard grab reaches the server
    keyboard.tap(altRightKey);
    ASSERT_TRUE(pumpUntil([&] { return model.settings().customHotkey.has_value(); }, 5000)) << "no key recorded";
    testing::pumpFor(300);
    for (int tap = 0; tap < 2; ++tap) {
        keyboard.tap(altRightKey);
        testing::pumpFor(700);
        EXPECT_EQ(dictation.activity(), DictationActivity::idle) << "trying the key started a dictation";
    }
    EXPECT_TRUE(model.triggerSeen()) << "the key step did not see the key";

    wizard.model().primary();
    ASSERT_EQ(wizard.model().step(), 3);
    ASSERT_TRUE(focusPracticeBox(wizard));
    keyboard.tap(controlRightKey);
    testing::pumpFor(1000);
    EXPECT_EQ(dictation.activity(), DictationActivity::idle) << "the replaced key still dictates";

    keyboard.press(altRightKey);
    ASSERT_TRUE(pumpUntil([&] { return dictation.activity() == DictationActivity::recording; }, 5000))
        << "the recorded key does not dictate";
    ASSERT_TRUE(pumpUntil(testing::microphoneOpen, 5000));
    const std::vector<float> hello = testing::recording("hello");
    testing::playIntoTestMicrophone(hello);
    testing::pumpFor(static_cast<int>(hello.size() / 16) + 400);
    keyboard.release(altRightKey);
    ASSERT_TRUE(pumpUntil([&] { return wizard.model().practice() == "hello"; }, 30000))
        << "the practice box holds: " << wizard.model().practice();
}

// A first run on a computer without a network: the download fails, the wizard lets the user on, and
// the model files the user copies in by hand after the wizard is closed are loaded without a restart.
TEST(OnboardingDictation, AnOfflineFirstRunDictatesOnceTheModelFilesArePlacedByHand) {
    testing::prepareDesktopDictationFolders();
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    QtMainThreadExecutor mainThread;
    WiredApplication wired(mainThread, [](testing::AppModelHarness& home) -> AppModel& {
        return home.start([](AppModel::Environment& environment) {
            environment.modelEnvironment.sources.codeHost = "http://127.0.0.1:1"; // nothing listens: no network
            // The voice-activity model the user places is a valid one, but not the release's file.
            environment.modelEnvironment.sleep = [](std::chrono::duration<double>, std::stop_token) {};
        });
    });
    AppModel& model = wired.model;
    testing::AppModelHarness& home = wired.home;
    DeskDictation& dictation = wired.dictation;
    ASSERT_TRUE(dictation.startHotkey()) << "the keyboard cannot be watched";
    auto& onboarding = wired.onboarding;
    testing::RecordingURLOpener browser;
    {
        OnboardingWindow wizard(onboarding, OpenRouterLogin::Services{mainThread, SystemClock::shared(), browser}, {});
        model.setPermissions({Permissions::Microphone::authorized, true, true});
        wizard.show();
        wizard.model().primary();
        ASSERT_EQ(wizard.model().step(), 1);
        ASSERT_TRUE(pumpUntil([&] { return model.engineState().kind == EngineState::Kind::failed; }, 60000))
            << model.engineState().text;
        EXPECT_TRUE(wizard.model().canContinue()) << "the failed download holds the user back";
        EXPECT_TRUE(wizard.model().prepare().handPlacementNote().has_value());
        wizard.model().primary();
        EXPECT_EQ(wizard.model().step(), 2);
    }

    // The copy stalls half-way: the model is not loaded, however long it stays so; once the copy
    // finishes, it is.
    const std::filesystem::path placed = home.support / "Models" / "sense-voice" / "model.int8.onnx";
    testing::installTinySenseVoice(home.support / "Models");
    const std::string whole = *Files::read(placed);
    Files::writeAtomically(placed, whole.substr(0, whole.size() / 2));
    for (int look = 0; look < 10; ++look) {
        home.clock.advance(AppModel::placedFilesInterval);
        testing::pumpFor(300);
        ASSERT_EQ(model.engineState().kind, EngineState::Kind::failed) << "a half-copied model loads, look " << look;
    }
    Files::writeAtomically(placed, whole);
    for (int look = 0; look < 10 && !model.engineState().isLoading(); ++look) {
        home.clock.advance(AppModel::placedFilesInterval);
        testing::pumpFor(300);
    }
    ASSERT_TRUE(pumpUntil([&] { return model.engineState().isReady(); }, 120000)) << model.engineState().text;

    QWidget window;
    auto* field = new QLineEdit(&window);
    window.resize(400, 80);
    window.show();
    testing::focusWindowOf(::getpid());
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; }, 5000));
    testing::pumpFor(500);
    keyboard.press(controlRightKey);
    ASSERT_TRUE(pumpUntil([&] { return dictation.activity() == DictationActivity::recording; }, 5000));
    ASSERT_TRUE(pumpUntil(testing::microphoneOpen, 5000));
    const std::vector<float> hello = testing::recording("hello");
    testing::playIntoTestMicrophone(hello);
    testing::pumpFor(static_cast<int>(hello.size() / 16) + 400);
    keyboard.release(controlRightKey);
    ASSERT_TRUE(pumpUntil([&] { return field->text() == "hello"; }, 30000)) << "the field holds: " << field->text().toStdString();
}

} // namespace
} // namespace tarvish
