#include "Isolation/IsolationFixtures.h"
#include "TarvishCore/Isolation/ExtractionNetwork.h"
#include "TarvishCore/Isolation/SafeTensors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tarvish {
namespace {

const std::vector<float> embedding(192, 0.1f);

float largestDifference(const std::vector<float>& a, std::span<const float> b) {
    float largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

TEST(ExtractionNetwork, AnIdentityMaskReproducesItsInput) {
    ExtractionNetwork network(testing::isolationFixtures / "extract-identity.safetensors");
    const auto speech = testing::voice("voice-a");
    const std::span<const float> part(speech.data() + 8000, 16000);
    const auto output = network.extract(part, embedding);
    ASSERT_EQ(output.size(), part.size());
    EXPECT_LT(largestDifference(output, part), 1e-4f);
}

TEST(ExtractionNetwork, GivesAsManySamplesAsItGets) {
    ExtractionNetwork network(testing::isolationFixtures / "extract-random.safetensors");
    const auto speech = testing::voice("voice-b");
    for (std::size_t length : {std::size_t{1}, std::size_t{100}, std::size_t{257}, std::size_t{1280}, std::size_t{4001}}) {
        const auto output = network.extract(std::span<const float>(speech.data() + 5000, length), embedding);
        EXPECT_EQ(output.size(), length);
        for (float value : output) ASSERT_TRUE(std::isfinite(value));
    }
}

float largestMagnitude(std::span<const float> values) {
    float scale = 0;
    for (float value : values) scale = std::max(scale, std::fabs(value));
    return scale;
}

// Blocking, threads and instruction sets change only the order of the arithmetic, never the result.
TEST(ExtractionNetwork, EveryWayOfRunningItGivesTheSameResult) {
    const auto weights = testing::isolationFixtures / "extract-random.safetensors";
    const auto speech = testing::voice("voice-b");
    // 40,000 samples are 313 frames: three time blocks of about 104, and ten pieces across bands.
    const std::span<const float> part(speech.data() + 4000, 40000);
    const auto reference = ExtractionNetwork(weights, {1, "baseline", 0}).extract(part, embedding);
    const float tolerance = 1e-4f * std::max(1.0f, largestMagnitude(reference));
    for (const std::string& instructions : ExtractionNetwork::instructionSets())
        for (int threads : {1, 3, 8}) {
            ExtractionNetwork network(weights, {threads, instructions, 128});
            EXPECT_EQ(network.instructionSet(), instructions);
            EXPECT_LT(largestDifference(network.extract(part, embedding), reference), tolerance)
                << instructions << " with " << threads << " threads";
        }
}

TEST(ExtractionNetwork, RunsWithTheFastestInstructionsUnlessToldOtherwise) {
    const auto weights = testing::isolationFixtures / "extract-random.safetensors";
    const auto sets = ExtractionNetwork::instructionSets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back(), "baseline");
    EXPECT_EQ(ExtractionNetwork(weights).instructionSet(), sets.front());
    EXPECT_THROW(ExtractionNetwork(weights, {1, "sse1", 128}), std::invalid_argument);
}

// Weights with four bands of distinct widths and distinct head widths, 157 frames (three time blocks), and
// the output of an independent PyTorch build of the network in double precision
// (make_extraction_reference.py).
// Run on an emulated processor, the build's wider copies must be offered only where they can run (and
// the emulator ends the test at the first instruction the processor lacks).
TEST(ExtractionNetwork, OffersOnlyTheInstructionSetsOfTheProcessor) {
    const char* expected = std::getenv("CORVANE_EXPECTED_INSTRUCTION_SETS");
    if (!expected) GTEST_SKIP() << "runs on an emulated processor";
    std::string offered;
    for (const std::string& set : ExtractionNetwork::instructionSets()) offered += (offered.empty() ? "" : ",") + set;
    EXPECT_EQ(offered, expected);
}

TEST(ExtractionNetwork, MatchesAnIndependentReference) {
    ExtractionNetwork network(testing::committedIsolationFixtures / "extract-reference.safetensors");
    const SafeTensors signals(testing::committedIsolationFixtures / "extract-reference-signals.safetensors");
    const auto expected = signals.at("expected").floats();
    const auto output = network.extract(signals.at("input").floats(), signals.at("embedding").floats());
    ASSERT_EQ(output.size(), expected.size());
    const float scale = largestMagnitude(expected);
    // Single-precision rounding leaves about 5e-7 of the scale; a wrong gate, direction, padding or mask
    // half leaves 1e-2 or more.
    EXPECT_LT(largestDifference(output, expected), 1e-5f * scale);
}

TEST(ExtractionNetwork, RefusesBandsThatDoNotFillTheSpectrum) {
    EXPECT_THROW(ExtractionNetwork(testing::isolationFixtures / "extract-bad-bands.safetensors"), std::runtime_error);
    EXPECT_THROW(ExtractionNetwork(testing::isolationFixtures / "missing.safetensors"), std::runtime_error);
}

} // namespace
} // namespace tarvish
