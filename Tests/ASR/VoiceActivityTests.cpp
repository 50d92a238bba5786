// The product's own voice-activity network and detector against the speech runtime's detector, which
// the product used before: the same model file must give the same speech, sample for sample.

#include "LibraryVoiceActivity.h"
#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/ASR/SpeechDetection.h"
#include "TarvishCore/ASR/SpeechSegments.h"
#include "TarvishCore/ASR/VoiceActivityKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using testing::joined;
using testing::recording;
using testing::sampleRate;
using testing::silence;
using Samples = std::vector<float>;

// Takes up to `seconds` of audio from `fromSeconds` on: 1.0 and 2.0 give the samples 16000 to
// 48000. The length is clamped to what is left, but the start must lie inside the recording.
Samples cut(const Samples& samples, double fromSeconds, double seconds) {
    const auto from = static_cast<std::ptrdiff_t>(fromSeconds * sampleRate);
    const auto count = std::min(static_cast<std::ptrdiff_t>(seconds * sampleRate),
                                static_cast<std::ptrdiff_t>(samples.size()) - from);
    return Samples(samples.begin() + from, samples.begin() + from + count);
}

// The count must not exceed the size of the recording.
Samples firstSamples(const Samples& samples, std::size_t count) {
    return Samples(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
}

Samples noise(double seconds, float level) {
    // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, level);
    Samples samples(static_cast<std::size_t>(seconds * sampleRate));
    for (float& sample : samples) sample = normal(random);
    return samples;
}

struct Case {
    std::string name;
    Samples samples;
};

// Recordings that reach every rule of the detector: speech of every length, pauses on both sides of
// the 0.4 s that end speech, blips on both sides of the 0.25 s that start it, speech running past the
// 20 s after which the detector cuts it at short pauses, and lengths that are no multiple of a step.
const std::vector<Case>& cases() {
    // Built once and handed out by reference, so tests may keep references to the samples inside.
    static const std::vector<Case> all = [] {
        const Samples hello = recording("hello");
        const Samples speech = recording("speech-10s");
        std::vector<Case> built{
            {"hello", hello},
            {"speech10s", speech},
            {"speech60s", recording("speech-60s")},
            {"pausesAroundSpeech", joined({silence(1), hello, silence(2), speech, silence(1)})},
            {"speechOverTwentySeconds", joined({speech, speech, speech})},
            {"noise", joined({silence(0.5), noise(3, 0.05f), silence(0.5), hello})},
            {"silence", silence(5)},
            {"empty", {}},
            {"shorterThanOneStep", firstSamples(hello, 575)},
            {"oneStep", firstSamples(hello, 576)},
        };
        // The name gives the pause in hundredths of a second, as in "pause35".
        for (const double pause : {0.3, 0.35, 0.4, 0.45, 0.5})
            built.push_back({"pause" + std::to_string(static_cast<int>(pause * 100)),
                             joined({cut(speech, 1.0, 2.0), silence(pause), cut(speech, 4.0, 2.0)})});
        // Each blip stands between silences of a second, so it cannot join the other one and has
        // to pass the minimum length on its own.
        for (const double blip : {0.1, 0.25, 0.3, 0.35, 0.4})
            built.push_back({"blip" + std::to_string(static_cast<int>(blip * 100)),
                             joined({silence(1), cut(speech, 1.0, blip), silence(1), cut(speech, 4.0, blip),
                                     silence(1)})});
        // A step needs 64 samples beyond its hop, so the count changes between 63 and 64: 102463
        // samples hold 199 full steps and 102464 hold 200.
        for (const std::size_t extra : {1u, 63u, 64u, 65u, 300u})
            built.push_back({"length" + std::to_string(extra), firstSamples(speech, 512 * 200 + extra)});
        return built;
    }();
    return all;
}

// Turns stretches, given as sample positions with the end excluded, into copies of the audio, the
// form in which the library hands out its segments.
std::vector<Samples> samplesOf(const Samples& samples, const std::vector<SpeechDetection::Stretch>& stretches) {
    std::vector<Samples> segments;
    for (const auto& stretch : stretches)
        segments.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(stretch.begin),
                              samples.begin() + static_cast<std::ptrdiff_t>(stretch.end));
    return segments;
}

// Reads the weights on first use and keeps them. A model that cannot be read throws, so it shows
// as such and not as wrong probabilities.
const VoiceActivityWeights& weights() {
    static const auto read = VoiceActivityWeights::read(testing::testVADModel);
    if (!read) throw std::runtime_error("the test voice-activity model cannot be read");
    return *read;
}

// Run on an emulated processor, the build's wider kernels must be offered only where they can run.
TEST(VoiceActivity, OffersOnlyTheKernelsOfTheProcessor) {
    const char* expected = std::getenv("CORVANE_EXPECTED_INSTRUCTION_SETS");
    if (!expected) GTEST_SKIP() << "runs on an emulated processor";
    std::string offered;
    // Joined by commas in the order in which the kernels are offered, so the expected value has to
    // list them in that order too.
    for (const auto& kernel : VoiceActivityKernel::available())
        offered += (offered.empty() ? "" : ",") + std::string(kernel.instructionSet);
    EXPECT_EQ(offered, expected);
}

// Within the rounding of single precision: a wrong tap, gate or padding moves probabilities by 1e-2 or more.
TEST(VoiceActivity, EveryKernelGivesTheRuntimesProbabilities) {
    for (const std::string name : {"speech10s", "noise", "length65"}) {
        // The result of the search is used unchecked, so each name in the list above must be one
        // of the cases.
        const auto& samples =
            std::find_if(cases().begin(), cases().end(), [&](const Case& c) { return c.name == name; })->samples;
        // Computed once per recording, since the reference does not depend on the kernel.
        const auto expected = testing::runtimeProbabilities(testing::testVADModel, samples);
        for (const auto& kernel : VoiceActivityKernel::available()) {
            SCOPED_TRACE(name + " with " + std::string(kernel.instructionSet));
            const auto found = kernel.run(weights(), samples);
            // The loop below indexes both vectors by the same step, so a difference in length has
            // to end the test first.
            ASSERT_EQ(found.size(), expected.size());
            float worst = 0;
            for (std::size_t step = 0; step < found.size(); ++step)
                worst = std::max(worst, std::abs(found[step] - expected[step]));
            EXPECT_LT(worst, 1e-4f);
        }
    }
}

TEST(VoiceActivity, SpeechIsTheLibraryDetectorsSampleForSample) {
    const auto kernels = VoiceActivityKernel::available();
    bool cutAtTwentySeconds = false;
    for (const auto& [name, samples] : cases()) {
        SCOPED_TRACE(name);
        const auto expected = testing::librarySegments(testing::testVADModel, samples);
        for (const auto& kernel : kernels) {
            SCOPED_TRACE(kernel.instructionSet);
            // Floats are compared exactly here. Both sides are taken from the same input samples,
            // so they agree when the boundaries do, and a boundary off by one sample fails.
            EXPECT_EQ(samplesOf(samples, SpeechDetection::stretches(kernel.run(weights(), samples))), expected);
        }
        const SpeechSegments::Segmenter segmenter(testing::testVADModel, sampleRate);
        // Checks the segmenter from end to end: its speech must be the library's segments after
        // merging.
        EXPECT_EQ(segmenter.speech(samples, sampleRate), SpeechSegments::merge(expected, sampleRate));
        // Remembers whether some segment was longer than 320000 samples, the 20 seconds at this
        // rate.
        for (const auto& segment : expected) cutAtTwentySeconds |= segment.size() > 20u * sampleRate;
    }
    // The cases reach the rules for long speech.
    EXPECT_TRUE(cutAtTwentySeconds);
}

TEST(VoiceActivity, UnreadableModelsLeaveTheAudioWhole) {
    testing::TemporaryFolder folder;
    // Writes a file and returns its path; the stream is a temporary, so the file is complete
    // before anyone reads it.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    std::ifstream model(testing::testVADModel, std::ios::binary);
    const std::string modelBytes((std::istreambuf_iterator<char>(model)), std::istreambuf_iterator<char>());
    // One absent file, three damaged ones and a readable model of another kind.
    const std::vector<fs::path> unreadable{
        folder / "missing.onnx",
        write("empty.onnx", ""),
        write("truncated.onnx", modelBytes.substr(0, modelBytes.size() / 2)),
        write("garbage.onnx", std::string(4096, '\xff')),
        testing::tinySenseVoice / "model.int8.onnx",
    };
    // Has silence at both ends, so a segmenter that did detect speech would return something other
    // than the input.
    const Samples samples = joined({silence(1), recording("hello"), silence(1)});
    for (const auto& path : unreadable) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_FALSE(SpeechSegments::isVoiceActivityModel(path));
        const SpeechSegments::Segmenter segmenter(path, sampleRate);
        // Unset means that detection could not run at all; split then answers with the recording
        // as one piece.
        EXPECT_EQ(segmenter.speech(samples, sampleRate), std::nullopt);
        EXPECT_EQ(segmenter.split(samples, sampleRate), std::vector<Samples>{samples});
    }
    EXPECT_TRUE(SpeechSegments::isVoiceActivityModel(testing::testVADModel));
    // The network knows 16 kHz audio only.
    EXPECT_EQ(SpeechSegments::Segmenter(testing::testVADModel, 8000).speech(samples, 8000), std::nullopt);
    // Here the segmenter was made for the right rate and the samples come with another, so the
    // rate passed with the audio counts as well.
    EXPECT_EQ(SpeechSegments::Segmenter(testing::testVADModel, sampleRate).speech(samples, 8000), std::nullopt);
}

} // namespace
} // namespace tarvish
