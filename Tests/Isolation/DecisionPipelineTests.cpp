/*
 * Runs whole recordings through processing against an enrolled voice and checks the stage each
 * decision ends in: precheck, rejected or extracted. The fixture enrols voice-a with the tiny
 * models, and a test then joins recordings or hands in ready-made windows or span features, so
 * that the decision rests on known numbers. Unless a span is extracted, the audio must come back
 * equal to the recording, sample for sample.
 */
#include "Isolation/IsolationFixtures.h"
#include "TarvishCore/Isolation/IsolationModels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvish {
namespace {

using Stage = VoiceIsolation::Decision::Stage;

class DecisionPipeline : public ::testing::Test {
protected:
    // Must stay above the profile: members are initialised in order of declaration, and the
    // profile is enrolled with these models.
    IsolationModels models{testing::isolationOptions()};
    VoiceProfile profile = models.enroll({testing::voice("voice-a")});

    static std::vector<float> join(const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> all = a;
        all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

TEST_F(DecisionPipeline, RecordingsWithoutWindowsPassThePrecheck) {
    // 23999 samples is one short of a 24000-sample window (1.5 s at 16 kHz). With nothing
    // measured, the similarity stays at 1 and no other voice is counted.
    for (std::size_t length : {std::size_t{0}, std::size_t{23999}}) {
        const std::vector<float> recording(length, 0.1f);
        const auto processed = models.process(recording, profile);
        EXPECT_EQ(processed.audio, recording);
        EXPECT_EQ(processed.decision.stage, Stage::precheck);
        EXPECT_EQ(processed.decision.minSimilarity, 1.0f);
        EXPECT_EQ(processed.decision.otherSeconds, 0.0f);
    }
}

TEST_F(DecisionPipeline, TheUsersOwnVoicePassesThePrecheck) {
    const auto recording = testing::voice("voice-a2");
    const auto result = models.processLong(recording, profile);
    EXPECT_EQ(result.decision.stage, Stage::precheck) << result.decision.minSimilarity;
    EXPECT_TRUE(result.spans.empty());
    EXPECT_EQ(result.audio, recording);
}

// A window whose similarity is not a number (an embedding of nothing) is not another voice.
TEST_F(DecisionPipeline, ASimilarityThatIsNotANumberPassesThePrecheck) {
    const auto recording = testing::voice("voice-a2");
    // A comparison with NaN is false, so the first window cannot count as below a threshold. It
    // must not become the minimum either: the 0.95 of the second window is what the decision has
    // to report.
    const std::vector<IsolationModels::MixtureWindow> mixture = {{0, profile.cam, std::nanf("")},
                                                                 {8000, profile.cam, 0.95f}};
    const auto result = models.processLong(recording, profile, mixture, std::vector<bool>{true, true});
    EXPECT_EQ(result.decision.stage, Stage::precheck);
    EXPECT_TRUE(result.spans.empty());
    EXPECT_EQ(result.decision.minSimilarity, 0.95f);
}

TEST_F(DecisionPipeline, AnotherVoiceIsLookedForInSpans) {
    const auto recording = join(testing::voice("voice-a2"), testing::voice("voice-b"));
    const auto result = models.processLong(recording, profile);
    // The tiny extraction network keeps everything, so no other voice is left in the residual.
    EXPECT_EQ(result.decision.stage, Stage::rejected) << result.decision.minSimilarity;
    EXPECT_LT(result.decision.minSimilarity, models.thresholds().pre);
    ASSERT_FALSE(result.spans.empty());
    // Voice-b runs to the end of the recording, so the last span has to reach its last sample.
    EXPECT_EQ(result.spans.back().end, static_cast<std::int64_t>(recording.size()));
    EXPECT_EQ(result.audio, recording);
}

TEST_F(DecisionPipeline, SpansWithEnoughOtherVoicesAreReplacedWithCrossfades) {
    const auto recording = join(testing::voice("voice-a2"), testing::voice("voice-b"));
    std::vector<float> notTheUser = profile.cam;
    // The voice print has unit length, so its negation has similarity -1 to it, the least there
    // can be.
    for (float& value : notTheUser) value = -value;
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    const auto cached = [&](std::int64_t a, std::int64_t b) {
        asked.emplace_back(a, b);
        SpanFeatures features;
        // The windows overlap: 0-24000, 8000-32000 and 16000-40000 together cover 40000 samples.
        // That is 2.5 s of other voice, not the 4.5 s their lengths add up to.
        for (std::int64_t start : {0, 8000, 16000})
            features.windows.push_back({start, start + 24000, 0.0f, notTheUser, 1.0f});
        // The extracted audio has one sample for each sample of the span asked for.
        features.extracted.assign(static_cast<std::size_t>(b - a), 0.0f);
        return std::optional<SpanFeatures>(features);
    };
    const auto result = models.processLong(recording, profile, std::nullopt, std::nullopt, cached);
    ASSERT_EQ(result.decision.stage, Stage::extracted);
    ASSERT_FALSE(asked.empty());
    EXPECT_FLOAT_EQ(result.decision.otherSeconds, 2.5f * static_cast<float>(asked.size()));
    const auto [a, b] = asked.front();
    EXPECT_EQ(result.spans.front().stage, Stage::extracted);
    EXPECT_FLOAT_EQ(result.spans.front().otherSeconds, 2.5f);
    // Inside the span the extracted (silent) voice, faded in against the recording when it starts later.
    EXPECT_EQ(result.audio[static_cast<std::size_t>(a + (b - a) / 2)], 0.0f);
    // A span at the very start has no sample before it. Otherwise the sample just before must be
    // untouched, so the fade may not reach back out of the span.
    if (a > 0) {
        EXPECT_EQ(result.audio[static_cast<std::size_t>(a - 1)], recording[static_cast<std::size_t>(a - 1)]);
    }
    EXPECT_EQ(result.audio.size(), recording.size());
}

} // namespace
} // namespace tarvish
