// The dictation controller's view of a real application model in a private home.

#include "Tarvish/Dictation/AppDictationModel.h"

#include "Tarvish/AppModelHarness.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

TEST(AppDictationModel, WritesWhatTheControllerDeliversIntoTheApplicationModel) {
    testing::AppModelHarness harness;
    AppModel& model = harness.start();
    AppDictationModel dictation(model);

    ASSERT_TRUE(harness.settle([&] { return model.permissionsKnown(); }));
    EXPECT_TRUE(dictation.microphoneAuthorized());
    EXPECT_EQ(dictation.engineStatusMessage(), engineStatusMessage(model.engineState()));

    HistoryItem item{"ID-1", std::chrono::system_clock::now(), "hello", "hello", "Editor", "org.example.Editor",
                     1.0, 0.2, "raw", std::nullopt, 0};
    dictation.addHistory(item);
    EXPECT_EQ(model.lastResult(), item);
    ASSERT_EQ(model.history().recent(1).size(), 1u);
    EXPECT_EQ(model.history().recent(1)[0].text, "hello");

    dictation.setPendingText("parked");
    EXPECT_EQ(model.pendingText(), "parked");
    dictation.setTriggerDown(true);
    EXPECT_TRUE(model.triggerDown());
    EXPECT_TRUE(model.triggerSeen());
    dictation.setTriggerDown(false);
    EXPECT_FALSE(model.triggerDown());
    EXPECT_TRUE(model.triggerSeen());

    std::string failure;
    dictation.setPhoneFailureHandler([&](const std::string& reason) { failure = reason; });
    model.phoneMic().onFailed("microphone busy");
    EXPECT_EQ(failure, "microphone busy");
    EXPECT_EQ(dictation.firstPhoneName(), std::nullopt);
    EXPECT_EQ(dictation.voiceLearningProgress("mic"), (std::pair{0, 5}));
}

} // namespace
} // namespace tarvish
