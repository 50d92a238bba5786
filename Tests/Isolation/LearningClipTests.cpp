/*
 * Runs real recordings through the models to see that a dictation becomes a clip and that enough
 * clips become a profile. IsolationModels turns samples into a LearningClip or nothing,
 * VoiceLearning judges and collects the clips, and the resulting profile is compared with fresh
 * embeddings. The results depend on the fixture recordings' lengths and voices, so replacing a
 * recording can break the counts below.
 */
#include "Isolation/IsolationFixtures.h"
#include "TarvishCore/Isolation/IsolationModels.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using Verdict = VoiceLearning::Verdict;

// GoogleTest builds a new fixture object for each test, so every test gets its own models and no
// state carries over.
class LearningClips : public ::testing::Test {
protected:
    IsolationModels models{testing::isolationOptions()};
};

TEST_F(LearningClips, TooLittleSpeechMakesNoClip) {
    const auto speech = testing::voice("voice-a");
    // 46,400 samples are 2.9 s, which is still too short for a clip.
    EXPECT_FALSE(models.learningClip(std::vector<float>(speech.begin(), speech.begin() + 46400)));
    VoiceLearning learning("mic", std::nullopt);
    // A missing clip is a valid argument and is reported as too short; callers can pass on the
    // result of learningClip unchecked.
    EXPECT_EQ(learning.consider(std::nullopt, {}, {}), Verdict::tooShort);
}

TEST_F(LearningClips, AClipDescribesOneDictation) {
    const auto speech = testing::voice("voice-a");
    const auto clip = models.learningClip(speech);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->cam.size(), 192u);
    EXPECT_EQ(clip->ps4.size(), 192u);
    // The length counted is that of the whole recording, pauses included, not the sum of its
    // speech windows.
    EXPECT_DOUBLE_EQ(clip->seconds, static_cast<double>(speech.size()) / 16000);
    EXPECT_GE(clip->windows, 2);
    EXPECT_GE(clip->meanSimilarity, clip->minSimilarity);
    EXPECT_GE(clip->minSimilarity, VoiceLearning::Thresholds().clipMin);
    // Half of the dictation in another voice makes the clip less consistent.
    std::vector<float> mixed = testing::voice("voice-a2");
    const auto other = testing::voice("voice-b");
    mixed.insert(mixed.end(), other.begin(), other.end());
    const auto two = models.learningClip(mixed);
    ASSERT_TRUE(two);
    // Windows from two speakers agree less with each other, so the lowest similarity falls. Only
    // the order is tested, because the exact values depend on the models.
    EXPECT_LT(two->minSimilarity, clip->minSimilarity);
}

TEST_F(LearningClips, EnoughAgreeingDictationsMakeALearnedProfile) {
    const VoiceLearning::Thresholds thresholds;
    VoiceLearning learning("mic", std::string("Desk microphone"));
    const auto a = models.learningClip(testing::voice("voice-a"));
    const auto a2 = models.learningClip(testing::voice("voice-a2"));
    // The recordings alternate a, a2, a, a2, and the fifth below is a again: three of a and two of
    // a2, the mix that the length check further down adds up.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(learning.consider(i % 2 ? a2 : a, {}, thresholds), Verdict::added);
        EXPECT_FALSE(learning.profile(thresholds));
    }
    EXPECT_EQ(learning.consider(a, {}, thresholds), Verdict::added);
    EXPECT_EQ(learning.progress(thresholds), (VoiceLearning::Progress{5, 5}));
    // Five dictations of under 5 s each hold less than the 25 s a profile needs; a sixth completes it.
    ASSERT_LT(a->seconds * 3 + a2->seconds * 2, thresholds.seconds);
    EXPECT_FALSE(learning.profile(thresholds));
    EXPECT_EQ(learning.consider(a2, {}, thresholds), Verdict::added);
    const auto profile = learning.profile(thresholds);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->usable());
    EXPECT_EQ(profile->learned, std::optional<bool>(true));
    // The learned print tells the user from the other voice.
    const auto user = models.camEmbedding(testing::voice("voice-a2"));
    const auto stranger = models.camEmbedding(testing::voice("voice-b"));
    float toUser = 0, toStranger = 0;
    // Dot products of the learned print with both embeddings; the user must lead by more than 0.3,
    // not merely come first.
    for (std::size_t i = 0; i < 192; ++i) {
        toUser += profile->cam[i] * user[i];
        toStranger += profile->cam[i] * stranger[i];
    }
    EXPECT_GT(toUser, toStranger + 0.3f);
}

} // namespace
} // namespace tarvish
