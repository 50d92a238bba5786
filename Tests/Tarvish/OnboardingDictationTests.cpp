// A first dictation into the wizard's own practice box, as a new user makes it: the wizard on a private
// desktop with a private audio server, the trigger key pressed with XTest while the practice box has
// the focus, an espeak-ng recording played into the microphone, the real corvane-engine with the tiny
// speech model, and the text and the result card checked in the wizard.

#include "Tarvish/DesktopDictation.h"

#include "FakeOnboardingApp.h"
#include "Support/RecordingURLOpener.h"
#include "Tarvish/Onboarding/OnboardingWindow.h"
#include "Tarvish/Onboarding/PracticeBox.h"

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

TEST(OnboardingDictation, ADictationLandsInThePracticeBoxAndTheResultCardFollows) {
    testing::prepareDesktopDictationFolders();
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected());
    testing::TemporaryFolder folder;
    testing::FakeDictationModel dictation{folder.path()};
    dictation.current.playSounds = false;
    QtMainThreadExecutor mainThread;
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
    testing::pumpFor(500);
    PracticeBox* box = wizard.findChild<PracticeBox*>();
    ASSERT_NE(box, nullptr);
    testing::focusWindowOf(::getpid());
    wizard.activateWindow();
    box->editor().setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == &box->editor(); }, 5000));
    testing::pumpFor(500); // the accessibility service hears of the focus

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

} // namespace
} // namespace tarvish
