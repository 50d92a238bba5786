/*
 * Compares a session fed piece by piece with processLong, which sees the whole recording at once.
 * Audio goes in through append, work on it may run while more arrives, and finish takes the
 * complete recording and returns a result or nothing. The one-shot result is the yardstick
 * throughout: audio, spans and decision must match exactly, however the feeding was timed. The
 * remaining tests cover when finish must refuse and what cancelling may not disturb.
 */
#include "Isolation/IsolationFixtures.h"
#include "TarvishCore/Isolation/IsolationModels.h"
#include "TarvishCore/Isolation/StreamingIsolationSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarvish {
namespace {

using Stage = VoiceIsolation::Decision::Stage;

// The models are shared by pointer between the fixture and its sessions. They are declared before
// the profile because members are initialised in that order and enrolling needs them.
class StreamingSession : public ::testing::Test {
protected:
    std::shared_ptr<IsolationModels> models = std::make_shared<IsolationModels>(testing::isolationOptions());
    VoiceProfile profile = models->enroll({testing::voice("voice-a")});

    // Feeds 4,000 samples, a quarter of a second, at a time without pausing; the last piece may be
    // shorter. The closing empty append must be accepted without changing the outcome.
    std::unique_ptr<StreamingIsolationSession> fed(const std::vector<float>& recording) {
        auto session = std::make_unique<StreamingIsolationSession>(models, profile);
        for (std::size_t at = 0; at < recording.size(); at += 4000) {
            const std::size_t end = std::min(recording.size(), at + 4000);
            session->append(std::span<const float>(recording).subspan(at, end - at));
        }
        session->append({});
        return session;
    }
};

TEST_F(StreamingSession, QuarterSecondFeedsGiveTheOneShotDecision) {
    std::vector<float> recording = testing::voice("voice-a2");
    const auto other = testing::voice("voice-b");
    // The user speaks first and the other voice runs up to the end of the recording.
    recording.insert(recording.end(), other.begin(), other.end());
    const auto expected = models->processLong(recording, profile);
    auto session = fed(recording);
    // Both counters stay at zero until finish has run.
    EXPECT_EQ(session->finishStats(), (IsolationSession::Stats{0, 0}));
    const auto result = session->finish(recording);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->audio, expected.audio);
    EXPECT_EQ(result->decision.stage, expected.decision.stage);
    EXPECT_EQ(result->decision.minSimilarity, expected.decision.minSimilarity);
    EXPECT_EQ(result->spans, expected.spans);
    EXPECT_EQ(session->finishStats().planned, static_cast<std::int64_t>(expected.spans.size()));
}

// Another voice early in a long dictation: its span closes while the user goes on speaking, is
// extracted then, and the finished session uses it instead of extracting again.
TEST_F(StreamingSession, SpansThatClosedWhileRecordingAreReused) {
    std::vector<float> recording = testing::voice("voice-b");
    // Whole copies of the user's recording are added until at least 22 s are reached, so the total
    // usually overshoots a little.
    while (recording.size() < 22 * VoiceIsolation::sampleRate) {
        const auto own = testing::voice("voice-a2");
        recording.insert(recording.end(), own.begin(), own.end());
    }
    const auto expected = models->processLong(recording, profile);
    ASSERT_FALSE(expected.spans.empty());
    // Makes sure the first span ends more than 4 s before the recording does; otherwise it might
    // not close during feeding and the reuse check would mean nothing.
    ASSERT_LT(expected.spans.front().end + 4 * VoiceIsolation::sampleRate, static_cast<std::int64_t>(recording.size()));

    // Quarter-second feeds at five times the speed of speech, so that the work keeps up as it does live.
    auto session = std::make_unique<StreamingIsolationSession>(models, profile);
    for (std::size_t at = 0; at < recording.size(); at += 4000) {
        const std::size_t end = std::min(recording.size(), at + 4000);
        session->append(std::span<const float>(recording).subspan(at, end - at));
        // Each piece holds 250 ms of audio and is followed by a 50 ms wait. Without the wait,
        // finish could arrive before the background work had reached the span.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto result = session->finish(recording);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->spans, expected.spans);
    EXPECT_EQ(result->audio, expected.audio);
    // Spans that stopped at the precheck are left out of the count; both counters must equal the
    // number of the others.
    const auto looked = std::count_if(expected.spans.begin(), expected.spans.end(),
                                      [](const auto& span) { return span.stage != Stage::precheck; });
    ASSERT_GE(looked, 1);
    EXPECT_EQ(session->finishStats(), (IsolationSession::Stats{looked, looked}));
}

TEST_F(StreamingSession, ServesOnlyTheAudioItWasFed) {
    const auto speech = testing::voice("voice-a2");
    // 24,000 samples, 1.5 s, is the shortest recording served; one sample fewer gives no result.
    const std::vector<float> shortest(speech.begin(), speech.begin() + 24000);
    EXPECT_FALSE(fed({speech.begin(), speech.begin() + 23999})->finish({speech.begin(), speech.begin() + 23999}));
    const auto served = fed(shortest)->finish(shortest);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->decision.stage, Stage::precheck);

    auto longer = shortest;
    // finish compares its recording with what was fed: one extra sample is refused, and so is a
    // single altered sample at equal length below.
    longer.push_back(0.0f);
    EXPECT_FALSE(fed(shortest)->finish(longer));
    auto changed = shortest;
    changed[100] += 0.5f;
    EXPECT_FALSE(fed(shortest)->finish(changed));
    auto cancelled = fed(speech);
    cancelled->cancel();
    EXPECT_FALSE(cancelled->finish(speech));
}

// Each round cancels right after feeding, when work may still be under way, appends once more and
// then destroys the session. The models outlive all five sessions, so damage to them would show in
// the comparison at the end.
TEST_F(StreamingSession, CancellingWhileWorkRunsLeavesNothingBroken) {
    const auto speech = testing::voice("voice-b");
    for (int round = 0; round < 5; ++round) {
        auto session = fed(speech);
        session->cancel();
        session->append(speech); // stored only
    }
    // The shared models still serve a session as they did before.
    const auto expected = models->processLong(speech, profile);
    const auto result = fed(speech)->finish(speech);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->audio, expected.audio);
}

} // namespace
} // namespace tarvish
