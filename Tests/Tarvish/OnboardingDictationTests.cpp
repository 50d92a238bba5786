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

#include <QPushButton>

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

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

TEST(OnboardingDictation, ADictationLandsInThePracticeBoxAndTheResultCardFollows) {
    testing::prepareDesktopDictationFolders();
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    testing::TemporaryFolder folder;
    QtMainThreadExecutor mainThread;
    testing::FakeDictationModel dictation{folder.path(), mainThread};
    dictation.current.playSounds = false;
    RemoteEngine engine{CORVANE_ENGINE, mainThread};
    DictationEngine pipeline{std::make_shared<Rewriter>(std::nullopt, RewriteModel::haiku)};
    DictationDesk desk{{dictation, engine, pipeline, mainThread, CORVANE_RESOURCES_DIR, "corvane-onboarding-test",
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

// A new user records right Alt in the hotkey step and dictates with it at once, while right Control,
// the key it replaced, no longer dictates.
TEST(OnboardingDictation, AKeyRecordedInTheWizardDictatesAtOnce) {
    constexpr int altRightKey = 108;
    testing::prepareDesktopDictationFolders();
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    QtMainThreadExecutor mainThread;
    testing::AppModelHarness home;
    home.mainThread = &mainThread;
    home.engineExecutable = CORVANE_ENGINE;
    home.engineClock = []() -> Clock& { return SystemClock::shared(); };
    testing::installTinySenseVoice(home.support / "Models");
    AppModel& model = home.start();
    home.edit([](TarvishSettings& settings) { settings.playSounds = false; }); // nobody listens to the test speaker
    AppDictationModel dictationModel(model);
    DeskDictation dictation({dictationModel, model.engines(), model.engine(), mainThread, CORVANE_RESOURCES_DIR,
                             "corvane-onboarding-test", [] { return QApplication::activeWindow() != nullptr; }});
    connectHotkeyHooks(model, [&]() -> ShellDictation& { return dictation; });
    ASSERT_TRUE(dictation.startHotkey()) << "the keyboard cannot be watched";
    model.prepareEngines();
    ASSERT_TRUE(pumpUntil([&] { return model.engineState().isReady(); }, 120000)) << model.engineState().text;

    testing::FakeAudioInput input(home.audio);
    auto onboarding = std::make_shared<AppOnboarding>(
        model, AppOnboarding::Desktop{home.audio, input, mainThread, Accessibility::system(), {}});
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

} // namespace
} // namespace tarvish
