/*
 * Tests the bookkeeping that turns separate dictations into a voice profile for one device. Each
 * clip passes through consider, which counts it and either stores it or names the reason for
 * refusal; agreeing picks the largest group of similar clips, and profile averages that group once
 * it has enough clips and seconds. Synthetic vectors replace model output, so every similarity is
 * a cosine that can be worked out by hand. The last test saves and reloads the state.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Isolation/VoiceLearning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tarvish {
namespace {

using nlohmann::json;
using Verdict = VoiceLearning::Verdict;

const VoiceLearning::Thresholds standard;

// Builds a unit vector of 192 components in the plane of the first two, so the dot product of two
// of them is the cosine of their angle. x and y must not both be zero, or the division gives NaN.
std::vector<float> direction(float x, float y) {
    std::vector<float> vector(192, 0.0f);
    const float norm = std::sqrt(x * x + y * y);
    vector[0] = x / norm;
    vector[1] = y / norm;
    return vector;
}

// The defaults describe a clip that passes the consistency test; each case overrides only what it
// is about.
LearningClip clip(std::vector<float> cam, double seconds = 6, float minSimilarity = 0.9f,
                  std::vector<float> ps4 = direction(0, 1)) {
    return LearningClip::make(std::move(cam), std::move(ps4), seconds, 2, minSimilarity, 0.95f);
}

VoiceProfile other(std::vector<float> cam) { return VoiceProfile::make(std::move(cam), direction(0, 1), 30); }

TEST(VoiceLearning, JudgesEachClipInTheOrderOfItsTests) {
    struct Case {
        const char* name;
        std::optional<LearningClip> clip;
        std::vector<VoiceProfile> others;
        Verdict verdict;
    };
    // The number in the names is the cosine itself, 0.35, not an angle in degrees; the sine is
    // derived so that the vector has unit length.
    const float cos35 = 0.35f, sin35 = std::sqrt(1 - 0.35f * 0.35f);
    // Consistency is judged before likeness, so a clip failing both is twoVoices. The two tests
    // treat NaN in opposite ways: an unknown consistency refuses the clip, while an unknown
    // similarity to another print lets it in. In the refused case the similarities are about 0.30
    // and 0.20, both below 0.35.
    const Case cases[] = {
        {"no clip", std::nullopt, {}, Verdict::tooShort},
        {"consistency exactly at the limit", clip(direction(1, 0), 6, 0.45f), {}, Verdict::added},
        {"consistency below it", clip(direction(1, 0), 6, 0.4499f), {}, Verdict::twoVoices},
        {"a NaN consistency", clip(direction(1, 0), 6, NAN), {}, Verdict::twoVoices},
        {"inconsistent and unlike the others", clip(direction(1, 0), 6, 0.1f), {other(direction(0, 1))}, Verdict::twoVoices},
        {"like another device's print", clip(direction(cos35 + 1e-4f, sin35)), {other(direction(1, 0))}, Verdict::added},
        {"unlike every other print", clip(direction(0.3f, 0.95f)), {other(direction(1, 0)), other(direction(1, -0.1f))},
         Verdict::notTheUser},
        {"a NaN similarity to another print", clip(direction(1, 0)), {other(std::vector<float>(192, NAN))}, Verdict::added},
        {"a NaN similarity beside unlike prints", clip(direction(0.3f, 0.95f)),
         {other(direction(1, 0)), other(std::vector<float>(192, NAN)), other(direction(1, -0.1f))}, Verdict::added},
    };
    for (const Case& test : cases) {
        VoiceLearning state("mic", std::nullopt);
        EXPECT_EQ(state.consider(test.clip, test.others, standard), test.verdict) << test.name;
        // Every call counts as seen, even one without a clip; skipped grows only when the clip is
        // refused.
        EXPECT_EQ(state.seen, 1) << test.name;
        EXPECT_EQ(state.skipped, test.verdict == Verdict::added ? 0 : 1) << test.name;
        EXPECT_EQ(state.clips.size(), test.verdict == Verdict::added ? 1u : 0u) << test.name;
    }
    EXPECT_EQ(VoiceLearning::toString(Verdict::notTheUser), "notTheUser");
}

TEST(VoiceLearning, KeepsTheNewestTwelveClips) {
    VoiceLearning state("mic", "USB");
    // The clips last 1 to 13 s, so the length identifies each one. The thirteenth pushes out the
    // oldest, leaving the 2 s clip in front.
    for (int index = 0; index < 13; ++index) state.consider(clip(direction(1, 0), 1.0 + index), {}, standard);
    ASSERT_EQ(state.clips.size(), 12u);
    EXPECT_EQ(state.clips.front().seconds, 2.0);
}

TEST(VoiceLearning, MakesAProfileFromEnoughAgreeingClipsAndSeconds) {
    VoiceLearning state("mic", "USB");
    // The directions differ slightly but agree closely: the widest pair still has a cosine of
    // about 0.98. Five clips of 4 s reach the count but not the 25 s needed.
    for (int index = 0; index < 5; ++index) state.consider(clip(direction(1, 0.05f * index), 4), {}, standard);
    EXPECT_EQ(state.progress(standard), (VoiceLearning::Progress{5, 5}));
    EXPECT_FALSE(state.profile(standard)); // 20 seconds are not enough
    // The sixth clip brings the total to 30 s. Its ps4 points along the other axis, so the
    // weighting by seconds becomes visible below.
    state.consider(clip(direction(1, 0), 10, 0.9f, direction(1, 0)), {}, standard);
    const auto profile = state.profile(standard);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->learned, true);
    EXPECT_EQ(profile->deviceUID, "mic");
    EXPECT_EQ(profile->deviceName, "USB");
    EXPECT_DOUBLE_EQ(profile->enrolledSeconds, 30);
    float norm = 0;
    for (float value : profile->cam) norm += value * value;
    EXPECT_NEAR(norm, 1, 1e-5);
    // The seconds-weighted mean of the clips' ps4, not made unit length again.
    EXPECT_NEAR(profile->ps4[0], 10.0 / 30, 1e-6);
    EXPECT_NEAR(profile->ps4[1], 20.0 / 30, 1e-6);
}

TEST(VoiceLearning, TheEarliestOfTwoEqualGroupsAgrees) {
    VoiceLearning state("mic", std::nullopt);
    for (int index = 0; index < 3; ++index) state.consider(clip(direction(0, 1), 1.0 + index), {}, standard);
    // These clips are at right angles to the first three and last longer, yet the earlier group
    // wins the tie: total seconds don't decide it.
    for (int index = 0; index < 3; ++index) state.consider(clip(direction(1, 0), 10.0 + index), {}, standard);
    const auto group = state.agreeing(standard);
    ASSERT_EQ(group.size(), 3u);
    EXPECT_EQ(group[0].seconds, 1.0);
    EXPECT_EQ(VoiceLearning("empty", std::nullopt).agreeing(standard).size(), 0u);
}

TEST(VoiceLearning, RoundTripsItsFileAndRefusesIncompleteOnes) {
    testing::TemporaryFolder folder;
    VoiceLearning state("mic", std::nullopt);
    state.consider(clip(direction(1, 0)), {}, standard);
    state.consider(std::nullopt, {}, standard);
    // The Learning folder doesn't exist yet, so save has to create it.
    state.save(folder / "Learning/x.json");
    EXPECT_EQ(VoiceLearning::load(folder / "Learning/x.json"), state);

    json object = state.toJSON();
    // A device without a name leaves the key out, and loading must accept that; a missing counter,
    // as removed below, makes the file unusable.
    EXPECT_FALSE(object.contains("deviceName"));
    object.erase("skipped");
    std::ofstream(folder / "y.json") << object.dump();
    EXPECT_FALSE(VoiceLearning::load(folder / "y.json"));
    EXPECT_FALSE(VoiceLearning::load(folder / "missing.json"));
}

} // namespace
} // namespace tarvish
