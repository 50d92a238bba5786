// The dictation controller's view of a real application model in a private home.

#include "Tarvish/Dictation/AppDictationModel.h"

#include "Support/EventLoopWatch.h"
#include "Support/ScriptedHTTPSession.h"
#include "Tarvish/AppModelHarness.h"
#include "Tarvish/HistoryLock.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/Rewrite/Rewriter.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tarvish {
namespace {

// Checks that AppDictationModel passes what the dictation controller delivers on to a real
// AppModel, and passes the model's events back. The harness starts the model in a private home,
// and its settle call gives queued work the chance to finish before a result is checked. A history
// item becomes the last result at once, while the word on whether it was stored comes later
// through a callback. The other tests cover the two awkward moments: a warm-up still running when
// the model is destroyed, and a write held up by a locked database.
TEST(AppDictationModel, WritesWhatTheControllerDeliversIntoTheApplicationModel) {
    testing::AppModelHarness harness;
    AppModel& model = harness.start();
    AppDictationModel dictation(model);

    // The permissions arrive some time after the start, so the microphone check below would be too
    // early without this wait.
    ASSERT_TRUE(harness.settle([&] { return model.permissionsKnown(); }));
    EXPECT_TRUE(dictation.microphoneAuthorized());
    EXPECT_EQ(dictation.engineStatusMessage(), engineStatusMessage(model.engineState()));

    HistoryItem item{"ID-1", std::chrono::system_clock::now(), "hello", "hello", "Editor", "org.example.Editor",
                     1.0, 0.2, "raw", std::nullopt, 0};
    std::optional<bool> stored;
    // The samples are written beside the database under the item's identifier, so ID-1 becomes
    // audio/ID-1.wav.
    dictation.addHistory(item, std::vector<float>(1600, 0.25f), [&](HistoryWrite answer) { stored = answer.stored; });
    EXPECT_EQ(model.lastResult(), item);
    ASSERT_EQ(model.history().recent(1).size(), 1u) << "a later read waits for the queued write";
    EXPECT_EQ(model.history().recent(1)[0].text, "hello");
    EXPECT_EQ(model.history().recent(1)[0].audioFile, "audio/ID-1.wav");
    EXPECT_TRUE(std::filesystem::exists(model.history().directory() / "audio" / "ID-1.wav"));

    ASSERT_TRUE(harness.settle([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored);

    dictation.setPendingText("parked");
    EXPECT_EQ(model.pendingText(), "parked");
    dictation.setTriggerDown(true);
    EXPECT_TRUE(model.triggerDown());
    // Seen stays true after the trigger is let go, while down follows each change.
    EXPECT_TRUE(model.triggerSeen());
    dictation.setTriggerDown(false);
    EXPECT_FALSE(model.triggerDown());
    EXPECT_TRUE(model.triggerSeen());

    std::string failure;
    dictation.setPhoneFailureHandler([&](const std::string& reason) { failure = reason; });
    // Raises the failure on the model's side; it has to come out at the handler set through the
    // adapter.
    model.phoneMic().onFailed("microphone busy");
    EXPECT_EQ(failure, "microphone busy");
    EXPECT_EQ(dictation.firstPhoneName(), std::nullopt);
    EXPECT_EQ(dictation.voiceLearningProgress("mic"), (std::pair{0, 5}));
}

// The clean-up service does not answer the warm-up of a recording, and the application quits meanwhile:
// the warm-up still has the rewriter it uses once the model is gone.
TEST(AppDictationModel, AWarmUpThatOutlastsTheModelKeepsItsRewriter) {
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::promise<void> asked;
    auto session = std::make_shared<testing::ScriptedHTTPSession>([&, answered](const HTTPRequest&) {
        // A promise takes its value once, so this session is good for a single request.
        asked.set_value();
        answered.wait();
        return HTTPResponse{200, "{}"};
    });
    testing::AppModelHarness harness;
    harness.start([&](AppModel::Environment& environment) { environment.rewriteSession = session; });
    harness.model->rewriter().setBackend(AnthropicBackend{"key"});
    // A weak pointer watches the rewriter without keeping it alive, so what holds it further down
    // can only be the warm-up.
    std::weak_ptr<Rewriter> rewriter = harness.model->sharedRewriter();
    // The adapter is a temporary and is gone after this statement, so the warm-up cannot lean on
    // it either.
    AppDictationModel(*harness.model).prewarmRewriter(harness.model->engineOptions());
    // The model may go only when the request is under way; otherwise the warm-up might not have
    // begun.
    asked.get_future().wait();
    harness.model.reset();
    EXPECT_FALSE(rewriter.expired()) << "the warm-up still runs on it";
    answer.set_value();
    // Waits at most 500 times 10 ms, about five seconds, and stops as soon as the rewriter is
    // released.
    for (int wait = 0; wait < 500 && !rewriter.expired(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(rewriter.expired()) << "and lets it go when it ends";
}

// Another program holds the database's write lock, as a backup tool would: the dictation's write waits
// for it on the store's queue, never on the GUI thread, and lands once the lock is let go.
TEST(AppDictationModel, AHistoryWriteBehindALockedDatabaseLeavesTheGUIThreadFree) {
    testing::testApplication();
    testing::AppModelHarness harness;
    AppModel& model = harness.start();
    AppDictationModel dictation(model);
    // Taken before the write is asked for, so the write is bound to meet the lock.
    testing::HistoryLock lock(harness.support / "History" / "history.sqlite");
    const HistoryItem item{"ID-1", std::chrono::system_clock::now(), "hello", "hello", "Editor", "org.example.Editor",
                           1.0, 0.2, "raw", std::nullopt, 0};
    std::optional<bool> stored;
    {
        testing::EventLoopWatch watch("a dictation is written to a locked history");
        // Runs the call inside the event loop, where the watch can notice it blocking.
        QTimer::singleShot(0, [&] {
            dictation.addHistory(item, {}, [&](HistoryWrite answer) { stored = answer.stored; });
            // The last result is set while the lock is still held, so it cannot depend on the
            // write having landed.
            EXPECT_EQ(model.lastResult(), item);
            lock.release(); // only once the call has returned
        });
        // Two queues have to move: spinning serves Qt's events, and runUntilIdle serves the
        // harness's main queue. The limit is 20 seconds.
        ASSERT_TRUE(testing::spinEventLoopUntil([&] {
            harness.main.runUntilIdle();
            return stored.has_value();
        }, 20'000));
    }
    EXPECT_TRUE(*stored);
    EXPECT_EQ(model.lastResult(), item);
    EXPECT_TRUE(model.lastResultStored());
}

} // namespace
} // namespace tarvish
