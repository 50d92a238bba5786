/*
 * Checks the arithmetic that decides which stretches of a recording get isolated. The tests follow
 * the stages: a reference vector built from a recording's own windows, window similarities and
 * speech shares, low windows turned into padded, merged and split spans, and extracted audio
 * blended back into the mix. Positions are sample indices at 16,000 per second, and spans are
 * half-open, so neighbouring parts share a boundary value. The cases share no state, and most sit
 * exactly on a limit, where a changed comparison or rounding would show.
 */
#include "TarvishCore/Isolation/IsolationPlanning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvish {
namespace {

using namespace IsolationPlanning;
using Spans = std::vector<Span>;

TEST(IsolationPlanning, OwnReferenceAveragesTheBetterHalf) {
    EXPECT_FALSE(ownReference({}));
    // A single window is its own better half and comes back at unit length: (3, 4) / 5 = (0.6,
    // 0.8).
    EXPECT_EQ(ownReference({{{3, 4}, 0.1f}}), (std::vector<float>{0.6f, 0.8f}));
    // Four windows: the two best (0.9 and 0.8) are averaged; equal similarities keep their order.
    const auto reference = ownReference({{{0, 1}, 0.2f}, {{1, 0}, 0.9f}, {{0, 1}, 0.8f}, {{5, 5}, 0.8f}});
    ASSERT_TRUE(reference);
    // The mean of (1, 0) and (0, 1) is (0.5, 0.5), scaled to length 1. Had the later tie (5, 5)
    // been taken instead of the earlier (0, 1), the two components would differ.
    EXPECT_NEAR((*reference)[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR((*reference)[1], std::sqrt(0.5f), 1e-6f);
}

// NaN entries are passed over wherever they stand, and 1.0 is the answer when no number remains,
// so missing evidence never marks a recording as low.
TEST(IsolationPlanning, ASimilarityThatIsNotANumberIsNotLow) {
    const float nan = std::nanf("");
    const struct {
        std::vector<float> similarities;
        float lowest;
    } cases[] = {
        {{}, 1.0f},
        {{nan}, 1.0f},
        {{nan, 0.9f}, 0.9f},
        {{0.9f, nan, 0.2f}, 0.2f},
        {{nan, 0.2f, nan}, 0.2f},
    };
    for (const auto& row : cases) EXPECT_EQ(lowestSimilarity(row.similarities), row.lowest) << ::testing::PrintToString(row.similarities);
}

TEST(IsolationPlanning, WindowsCountWhenEnoughOfThemIsSpeech) {
    const std::vector<std::int64_t> starts = {0, 8000, 16000};
    // Windows are 24,000 samples long. The first holds 12,000 speech samples, exactly the half
    // asked for, and counts; the second holds only 4,000.
    EXPECT_EQ(precheckCounted(starts, {{0, 12000}}, 0.5f), (std::vector<bool>{true, false, false}));
    // Speech is summed over separate spans: 6,000 + 6,000 fills half of the first window, while
    // the second gets just 6,000.
    EXPECT_EQ(precheckCounted(starts, {{0, 6000}, {14000, 20000}}, 0.5f), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(precheckCounted(starts, {}, 0.0f), (std::vector<bool>{true, true, true}));
}

TEST(IsolationPlanning, SplitsSpansIntoEqualTilingParts) {
    // 1,600,000 / 720,000 rounds up to three parts. Each boundary is rounded down from the total
    // (2 * 1,600,000 / 3 = 1,066,666), so the parts tile without gaps and the last ends exactly at
    // the span's end.
    EXPECT_EQ(splitSpan({0, 1600000}, 720000), (Spans{{0, 533333}, {533333, 1066666}, {1066666, 1600000}}));
    EXPECT_EQ(splitSpan({10, 10}, 720000), Spans{});
    EXPECT_EQ(splitSpan({5, 720005}, 720000), (Spans{{5, 720005}}));
}

TEST(IsolationPlanning, PlansPaddedSpansAroundLowWindows) {
    const VoiceIsolation::Thresholds thresholds;
    // The low window covers 100,000 to 124,000 and is padded by 128,000 on both sides; the start
    // is clamped to 0 and the end becomes 252,000.
    EXPECT_EQ(planSpans({100000}, 400000, thresholds), (Spans{{0, 252000}}));
    // Padding gives 72,000 to 352,000 and 232,000 to 512,000, which overlap and become one span.
    // In the next case a gap of 40,000 remains, so both stay.
    EXPECT_EQ(planSpans({200000, 360000}, 1000000, thresholds), (Spans{{72000, 512000}}));
    EXPECT_EQ(planSpans({200000, 520000}, 1000000, thresholds), (Spans{{72000, 352000}, {392000, 672000}}));
    // A merged span of 100 s is handed on in three parts; merged, it is one span that reaches the end
    // (so a session that is still recording treats it as open, however long it is).
    std::vector<std::int64_t> lows;
    for (std::int64_t s = 128000; s + 24000 + 128000 <= 1600000; s += 100000) lows.push_back(s);
    lows.push_back(1600000 - 24000 - 128000);
    EXPECT_EQ(planSpans(lows, 1600000, thresholds), (Spans{{0, 533333}, {533333, 1066666}, {1066666, 1600000}}));
    EXPECT_EQ(mergedSpans(lows, 1600000, thresholds), (Spans{{0, 1600000}}));
    EXPECT_EQ(planClosedSpans(lows, 1600000, thresholds), Spans{});
    // The third low window pads out to the recording's end, so its span may still grow and is left
    // out; the two earlier ones are final.
    EXPECT_EQ(planClosedSpans({200000, 520000, 1000000 - 24000}, 1000000, thresholds), (Spans{{72000, 352000}, {392000, 672000}}));
    // One decisecond is 1,600 samples and fractions are cut: 150,000 / 1,600 = 93.75 prints as 93.
    EXPECT_EQ(planLine({{0, 150000}, {150000, 300000}}), "processLong: plan [\"0-93\", \"93-187\"] (deciseconds)\n");
}

TEST(IsolationPlanning, CoversTheUnionOfOtherVoiceWindows) {
    const std::vector<ResidualWindow> windows = {{16000, 40000, 0.1f, 0.1f}, {0, 24000, 0.1f, 0.1f},
                                                 {8000, 32000, 0.2f, 0.3f}};
    // The windows arrive unsorted and overlap; together they cover 0 to 40,000, which is 2.5 s,
    // not the 4.5 s their lengths add up to.
    EXPECT_FLOAT_EQ(covered(windows, 0.25f, 0.4f), 2.5f);
    // A window at either limit is not another voice.
    EXPECT_FLOAT_EQ(covered({{0, 24000, 0.25f, 0.1f}, {50000, 74000, 0.1f, 0.4f}}, 0.25f, 0.4f), 0.0f);
    EXPECT_FLOAT_EQ(covered({{0, 16000, 0, 0}, {32000, 48000, 0, 0}}, 0.25f, 0.4f), 2.0f);
}

TEST(IsolationPlanning, ReplacedSpansFadeAtInnerEdgesOnly) {
    const std::vector<float> mix(2000, 1.0f);
    const std::vector<float> extracted(1000, 0.0f);
    std::vector<float> output = mix;
    replaceSpan(output, mix, {0, 1000}, extracted, 0.02f);
    EXPECT_EQ(output[0], 0.0f); // no fade in at the recording's start
    // With a mix of ones and an extraction of zeros, each output sample equals the mix's weight.
    // The 0.02 s fade has 320 steps of 1/321, so it starts just above 0 and ends just below 1.
    EXPECT_NEAR(output[1000 - 320], 1.0f / 321.0f, 1e-6f);
    EXPECT_NEAR(output[999], 320.0f / 321.0f, 1e-6f);
    EXPECT_EQ(output[1000], 1.0f);
    output = mix;
    replaceSpan(output, mix, {1000, 2000}, extracted, 0.02f);
    EXPECT_NEAR(output[1000], 320.0f / 321.0f, 1e-6f);
    EXPECT_EQ(output[1999], 0.0f); // no fade out at the recording's end
    // A short span fades over half its length.
    output = mix;
    replaceSpan(output, mix, {500, 510}, std::vector<float>(10, 0.0f), 0.02f);
    // Ten samples leave five for each fade, so the outermost sample keeps 5/6 of the mix.
    EXPECT_NEAR(output[500], 5.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(output[509], 5.0f / 6.0f, 1e-6f);
}

} // namespace
} // namespace tarvish
