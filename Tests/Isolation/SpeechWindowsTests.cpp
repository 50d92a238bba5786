#include "TarvishCore/Isolation/VoiceIsolator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvish {
namespace {

using Starts = std::vector<std::int64_t>;

// A 200 Hz tone of `seconds`, then `silence` seconds of zeros.
std::vector<float> toneThenSilence(double seconds, double silence) {
    std::vector<float> samples(static_cast<std::size_t>((seconds + silence) * 16000), 0.0f);
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * 16000); ++i)
        samples[i] = 0.3f * std::sin(2 * M_PI * 200 * static_cast<double>(i) / 16000);
    return samples;
}

TEST(SpeechWindows, PercentileInterpolatesBetweenSortedNeighbours) {
    EXPECT_EQ(VoiceIsolator::percentile({}, 90), 0);
    for (float p : {0.0f, 37.0f, 100.0f}) EXPECT_EQ(VoiceIsolator::percentile({2.5f}, p), 2.5f);
    EXPECT_FLOAT_EQ(VoiceIsolator::percentile({4, 1, 3, 2}, 50), 2.5f);
    EXPECT_FLOAT_EQ(VoiceIsolator::percentile({4, 1, 3, 2}, 90), 3.7f);
}

TEST(SpeechWindows, FrameEnergiesAreRMSOfFramesShiftedByTheOffset) {
    std::vector<float> samples(480, 0.0f);
    for (std::size_t i = 160; i < 320; ++i) samples[i] = 0.5f;
    const auto energies = VoiceIsolator::frameEnergies(samples, 0, 3, 0);
    ASSERT_EQ(energies.size(), 3u);
    EXPECT_NEAR(energies[0], 1e-6f, 1e-9f);
    EXPECT_NEAR(energies[1], 0.5f, 1e-6f);
    // Frames 10 and 11 of a buffer that begins at sample 1,600 are its frames 0 and 1.
    EXPECT_EQ(VoiceIsolator::frameEnergies(samples, 10, 12, 1600), std::vector<float>(energies.begin(), energies.begin() + 2));
}

TEST(SpeechWindows, TakesWindowsWithEnoughVoicedFrames) {
    // 1.5 s of voice then 1.5 s of silence: the windows at 0, 0.5 and 1 s hold more than 30 % voice.
    EXPECT_EQ(VoiceIsolator::speechWindowStarts(toneThenSilence(1.5, 1.5), 1.5, 0.5, 0.1f, 0.3f),
              (Starts{0, 8000, 16000}));
    EXPECT_TRUE(VoiceIsolator::speechWindowStarts(std::vector<float>(48000, 0.0f), 1.5, 0.5, 0.1f, 0.3f).empty());
    // The last start is taken when the stride lands exactly on count - window.
    EXPECT_EQ(VoiceIsolator::speechWindowStarts(toneThenSilence(2.5, 0), 1.5, 0.5, 0.1f, 0.3f),
              (Starts{0, 8000, 16000}));
}

TEST(SpeechWindows, ShortRecordingsAreOneWindowFromEightTenthsOfASecond) {
    EXPECT_TRUE(VoiceIsolator::speechWindows(toneThenSilence(12799.0 / 16000, 0), 1.5, 0.5, 0.1f, 0.3f).empty());
    const auto whole = VoiceIsolator::speechWindows(toneThenSilence(0.8, 0), 1.5, 0.5, 0.1f, 0.3f);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].start, 0);
    EXPECT_EQ(whole[0].samples.size(), 12800u);
    const auto one = VoiceIsolator::speechWindows(toneThenSilence(1.5, 0), 1.5, 0.5, 0.1f, 0.3f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].samples, toneThenSilence(1.5, 0));
}

TEST(SpeechWindows, CausalStartsDependOnlyOnAudioUpToEachWindowsEnd) {
    EXPECT_TRUE(VoiceIsolator::speechWindowStartsCausal(toneThenSilence(23999.0 / 16000, 0), 60).empty());
    EXPECT_EQ(VoiceIsolator::speechWindowStartsCausal(toneThenSilence(2.5, 0), 60), (Starts{0, 8000, 16000}));
    // Loud speech arriving later does not change the verdicts on the quiet windows before it.
    std::vector<float> growing = toneThenSilence(3, 0);
    for (std::size_t i = 0; i < growing.size(); ++i) growing[i] *= 0.01f;
    const Starts before = VoiceIsolator::speechWindowStartsCausal(growing, 60);
    const std::vector<float> loud = toneThenSilence(3, 0);
    growing.insert(growing.end(), loud.begin(), loud.end());
    Starts after = VoiceIsolator::speechWindowStartsCausal(growing, 60);
    after.resize(before.size());
    EXPECT_EQ(after, before);
    EXPECT_EQ(before, (Starts{0, 8000, 16000, 24000}));
}

} // namespace
} // namespace tarvish
