/*
 * Checks the steps voice isolation is built from: the choice of extraction backend from the files
 * present, embeddings, voice activity, enrolment, and the measuring of what extraction leaves
 * behind. Tests about model files fill a temporary folder of their own, while the others open the
 * tiny models as built. Tones made of whole 512-sample chunks allow exact segment bounds, whereas
 * recorded voices are compared with margins. Positions are sample counts at 16 kHz.
 */
#include "Isolation/IsolationFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Isolation/IsolationError.h"
#include "TarvishCore/Isolation/IsolationModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using Segments = std::vector<IsolationModels::Segment>;

// A model folder with the named tiny models copied in, and optionally native extraction weights.
void fill(const fs::path& folder, std::initializer_list<const char*> models, bool nativeWeights) {
    for (const char* model : models) fs::copy_file(testing::isolationModels / model, folder / model);
    // This text is no readable weights file. It is enough where only the choice of backend is
    // tested, since the weights are not read until the first extraction.
    if (nativeWeights) std::ofstream(folder / "ps4_extract.safetensors") << "weights";
}

// A dot product over the shorter length. It is the cosine similarity only for vectors of unit
// length; a vector with itself gives its squared length.
float similarity(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += a[i] * b[i];
    return sum;
}

// A sine of `chunks` times 512 samples followed by `quietChunks` times 512 zeros, so that speech
// starts and ends on chunk boundaries.
std::vector<float> tone(std::size_t chunks, std::size_t quietChunks = 0) {
    std::vector<float> samples((chunks + quietChunks) * 512, 0.0f);
    for (std::size_t i = 0; i < chunks * 512; ++i) samples[i] = 0.2f * std::sin(0.05f * static_cast<float>(i));
    return samples;
}

TEST(IsolationModels, RequiresEveryModelOfTheChosenRoute) {
    // Gives the backend chosen on opening, or "missing" when opening throws. The folder is gone
    // when the lambda returns, so nothing may be extracted from these models.
    const auto opens = [](std::initializer_list<const char*> models, bool nativeWeights, bool allowNative) {
        testing::TemporaryFolder folder;
        fill(folder.path(), models, nativeWeights);
        auto options = testing::isolationOptions(folder.path());
        options.allowNativeExtraction = allowNative;
        try {
            return IsolationModels(options).extractionBackend();
        } catch (const IsolationError& error) {
            EXPECT_EQ(error.kind(), IsolationError::Kind::modelsMissing);
            return std::string("missing");
        }
    };
    const auto all = {"campp_wav.onnx", "ps4_speaker.onnx", "silero_vad.onnx", "ps4_extract.onnx"};
    // Native extraction is allowed here, but without weights the ONNX model is used.
    EXPECT_EQ(opens(all, false, true), "onnx-cpu");
    // The speaker encoder is opened only on first use, but must be there from the start.
    EXPECT_EQ(opens({"campp_wav.onnx", "silero_vad.onnx", "ps4_extract.onnx"}, true, true), "missing");
    // Native weights stand in for ps4_extract.onnx. The next two cases take away first the
    // permission and then the weights, and each leaves no way to extract.
    EXPECT_EQ(opens({"campp_wav.onnx", "ps4_speaker.onnx", "silero_vad.onnx"}, true, true), "eigen-cpu");
    EXPECT_EQ(opens({"campp_wav.onnx", "ps4_speaker.onnx", "silero_vad.onnx"}, true, false), "missing");
    EXPECT_EQ(opens({"campp_wav.onnx", "ps4_speaker.onnx", "silero_vad.onnx"}, false, true), "missing");
    // The same files opened as "eigen-cpu" above, in this same process, so the variable has to be
    // read at each opening and not remembered from the first.
    setenv("TARVISH_ISO_NO_MLX", "", 1);
    EXPECT_EQ(opens({"campp_wav.onnx", "ps4_speaker.onnx", "silero_vad.onnx"}, true, true), "missing");
    // The environment belongs to the whole process; left set, the variable would turn off native
    // extraction in the tests that follow.
    unsetenv("TARVISH_ISO_NO_MLX");
}

TEST(IsolationModels, ExtractsNativelyAndFallsBackToONNXForGoodWhenTheWeightsFail) {
    const auto speech = testing::voice("voice-a");
    const std::vector<float> span(speech.begin() + 8000, speech.begin() + 40000);
    // Returns the first output together with the backend in use after it, which differs from the
    // one at opening if the weights could not be used.
    const auto extracted = [&](const char* weights) {
        testing::TemporaryFolder folder;
        // No placeholder weights here: the copy below goes to the same name, and copy_file throws
        // if the file already exists.
        fill(folder.path(), {"campp_wav.onnx", "ps4_speaker.onnx", "silero_vad.onnx", "ps4_extract.onnx"}, false);
        fs::copy_file(testing::isolationFixtures / weights, folder / "ps4_extract.safetensors");
        IsolationModels models(testing::isolationOptions(folder.path()));
        // Holds for the bad weights too, as their fault shows only when the first extraction loads
        // them.
        EXPECT_EQ(models.extractionBackend(), "eigen-cpu");
        const std::vector<float> ps4(192, 0.1f);
        const auto first = models.runExtract(span, ps4);
        const std::string backend = models.extractionBackend();
        // A second run must equal the first, so a fallback may not switch back or lose the span
        // that caused it.
        EXPECT_EQ(models.runExtract(span, ps4), first);
        return std::make_pair(first, backend);
    };
    const auto [identity, native] = extracted("extract-identity.safetensors");
    EXPECT_EQ(native, "eigen-cpu");
    ASSERT_EQ(identity.size(), span.size());
    // Every 101st sample is enough to cover the span. The tolerance allows for rounding on the way
    // through the network; the halving below is exact in floating point.
    for (std::size_t i = 0; i < span.size(); i += 101) EXPECT_NEAR(identity[i], span[i], 1e-4f);
    // The ONNX stand-in halves its input.
    const auto [halved, fallback] = extracted("extract-bad-bands.safetensors");
    EXPECT_EQ(fallback, "onnx-cpu");
    for (std::size_t i = 0; i < span.size(); i += 101) EXPECT_FLOAT_EQ(halved[i], span[i] * 0.5f);
}

TEST(IsolationModels, NormalizesToUnitLength) {
    // The length of (3, 4) is 5, which gives 0.6 and 0.8. An empty vector has no length to divide
    // by and stays empty.
    const auto unit = IsolationModels::normalized({3, 4});
    EXPECT_NEAR(unit[0], 0.6f, 1e-6f);
    EXPECT_NEAR(unit[1], 0.8f, 1e-6f);
    EXPECT_TRUE(IsolationModels::normalized({}).empty());
}

class IsolationModelsWithModels : public ::testing::Test {
protected:
    IsolationModels models{testing::isolationOptions(testing::isolationModels)};
};

TEST_F(IsolationModelsWithModels, EmbeddingsTellTwoVoicesApart) {
    const auto a = models.camEmbedding(testing::voice("voice-a"));
    const auto a2 = models.camEmbedding(testing::voice("voice-a2"));
    const auto b = models.camEmbedding(testing::voice("voice-b"));
    ASSERT_EQ(a.size(), 192u);
    EXPECT_NEAR(similarity(a, a), 1.0f, 1e-5f);
    // Only the gap between the two similarities is required, not a fixed level for either.
    EXPECT_GT(similarity(a, a2), similarity(a, b) + 0.2f) << similarity(a, a2) << " " << similarity(a, b);
}

TEST_F(IsolationModelsWithModels, VoiceActivityKeepsSegmentsOfTheLeastLength) {
    // 511 samples do not fill one chunk, so there is nothing to judge. The last two arguments are
    // seconds: 0.25 s of quiet (4000 samples, so eight chunks) closes a segment, and 0.3 s (4800
    // samples, so ten chunks) is the least length kept.
    EXPECT_TRUE(models.vad(std::vector<float>(511, 0.3f), 0.5f, 0.35f, 0.25, 0.3).empty());
    EXPECT_EQ(models.vad(tone(20), 0.5f, 0.35f, 0.25, 0.3), (Segments{{0, 10240}}));
    // Eight quiet chunks close a segment, which is kept from ten chunks on.
    EXPECT_TRUE(models.vad(tone(9, 8), 0.5f, 0.35f, 0.25, 0.3).empty());
    // The closed segment ends where the quiet began, at 10 * 512 = 5120, not where it was closed.
    EXPECT_EQ(models.vad(tone(10, 8), 0.5f, 0.35f, 0.25, 0.3), (Segments{{0, 5120}}));
    // Seven quiet chunks are 3584 samples, too few to close the segment. It is still open at the
    // end of the recording and therefore includes the quiet.
    EXPECT_EQ(models.vad(tone(10, 7), 0.5f, 0.35f, 0.25, 0.3), (Segments{{0, 17 * 512}}));
}

TEST_F(IsolationModelsWithModels, AVoiceActivityStepCarriesTheRecurrentState) {
    auto state = IsolationModels::VADState::makeCausal();
    const std::vector<float> quiet(512, 0.0f);
    EXPECT_LT(models.vadStep(quiet, state), 0.35f);
    models.vadStep(quiet, state);
    // Two steps bring h to 2 only if the second starts from what the first left in the state.
    EXPECT_EQ(state.h, std::vector<float>(128, 2.0f));
    EXPECT_EQ(state.c, std::vector<float>(128, 0.0f));
}

// The shared voice-activity model, whose inputs are input, state and sr, in place of the stand-in.
TEST(IsolationModelsWithSharedVAD, FindsSpeechInSpeechAndNoneInSilence) {
    auto options = testing::isolationOptions();
    options.vad = tarvish::testing::buildTree::testVADModel;
    IsolationModels models(options);
    const std::size_t second = 16000;
    std::vector<float> recording(second, 0.0f);
    const auto speech = testing::voice("voice-a");
    // One second of silence, the speech, then another second of silence, so the speech starts at
    // sample 16000.
    recording.insert(recording.end(), speech.begin(), speech.end());
    recording.resize(recording.size() + second, 0.0f);
    const std::vector<float> silence(3 * second, 0.0f);

    for (const bool causal : {false, true}) {
        SCOPED_TRACE(causal ? "causal" : "whole buffer");
        const auto run = [&](const std::vector<float>& samples) {
            // Both ways of running the model must meet the same bounds.
            return causal ? models.causalVAD(samples) : models.vad(samples, 0.5f, 0.35f, 0.25, 0.3);
        };
        const Segments found = run(recording);
        ASSERT_FALSE(found.empty());
        std::int64_t covered = 0;
        for (const auto& [start, end] : found) {
            // Within the speech, give or take the model's hangover.
            EXPECT_GE(start, static_cast<std::int64_t>(second) - 2048);
            EXPECT_LE(end, static_cast<std::int64_t>(second + speech.size()) + 8192);
            covered += end - start;
        }
        // Pauses may split the speech into several segments, so only more than half of it has to
        // be covered in total.
        EXPECT_GT(covered, static_cast<std::int64_t>(speech.size()) / 2);
        EXPECT_TRUE(run(silence).empty());
    }
}

TEST(IsolationModelsState, OpenSegmentsCountFromTheLeastLength) {
    IsolationModels::VADState state;
    state.segs = {{0, 5120}};
    // An open segment starts at a chunk index: 20 * 512 = sample 10240. At 29 chunks it is nine
    // chunks long (0.288 s) and left out; at 30 it is ten (0.32 s) and ends at 15360. The closed
    // segment is listed either way.
    state.start = 20;
    state.chunks = 29;
    EXPECT_EQ(state.segments(0.3), (Segments{{0, 5120}}));
    state.chunks = 30;
    EXPECT_EQ(state.segments(0.3), (Segments{{0, 5120}, {10240, 15360}}));
}

TEST_F(IsolationModelsWithModels, EnrolmentNeedsTwoSpeechWindows) {
    const auto speech = testing::voice("voice-a");
    try {
        // 40000 samples are 2.5 s, too short for two speech windows.
        models.enroll({std::vector<float>(speech.begin(), speech.begin() + 40000)});
        // Without this the test would also pass if enrolment did not throw.
        FAIL() << "2.5 s enrolled";
    } catch (const IsolationError& error) {
        EXPECT_EQ(error.kind(), IsolationError::Kind::enrollmentTooShort);
    }
    const std::vector<float> silence(16000, 0.0f);
    // A silent recording among the enrolled ones must not make enrolment fail, yet its length
    // counts in the enrolled seconds.
    const VoiceProfile profile = models.enroll({speech, silence});
    EXPECT_TRUE(profile.usable());
    EXPECT_EQ(profile.version, 1);
    EXPECT_DOUBLE_EQ(profile.enrolledSeconds, static_cast<double>(speech.size() + silence.size()) / 16000);
    EXPECT_NEAR(similarity(profile.cam, profile.cam), 1.0f, 1e-5f);
    // These fields are empty after enrolment, which is given nothing but recordings.
    EXPECT_FALSE(profile.deviceUID || profile.deviceName || profile.learned);
    // The speaker encoder's embedding is kept as the model gives it.
    EXPECT_GT(similarity(profile.ps4, profile.ps4), 2.0f);
    EXPECT_GT(similarity(profile.cam, models.camEmbedding(testing::voice("voice-a2"))),
              similarity(profile.cam, models.camEmbedding(testing::voice("voice-b"))));
}

} // namespace
} // namespace tarvish

namespace tarvish {
namespace {

using Windows = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Keeps only the bounds, so that windows can be compared exactly without their measured values.
Windows windowsOf(const SpanFeatures& features) {
    Windows windows;
    for (const auto& window : features.windows) windows.emplace_back(window.start, window.end);
    return windows;
}

TEST_F(IsolationModelsWithModels, ResidualSpeechIsCutIntoWindowsFromSixTenthsOfASecond) {
    const VoiceProfile profile = models.enroll({testing::voice("voice-a")});
    // The extracted audio is all zeros, so the whole tone is residual and its length alone decides
    // the windows.
    const auto windows = [&](std::size_t chunks) {
        const auto recording = tone(chunks);
        return windowsOf(models.residualFeatures(recording, 0, static_cast<std::int64_t>(recording.size()),
                                                 std::vector<float>(recording.size(), 0.0f), profile));
    };
    EXPECT_TRUE(windows(18).empty()); // 9,216 samples
    // 19 chunks are 0.608 s, just over the least length. Speech shorter than a full window gives
    // one window that ends with it.
    EXPECT_EQ(windows(19), (Windows{{0, 9728}}));
    // 59 chunks are 30208 samples. A second window would end at 32000, so the rest gets no window
    // of its own.
    EXPECT_EQ(windows(59), (Windows{{0, 24000}}));
    // 79 chunks are 40448 samples: windows start every 8000 samples, and the third still fits with
    // its end at 40000.
    EXPECT_EQ(windows(79), (Windows{{0, 24000}, {8000, 32000}, {16000, 40000}}));
}

TEST_F(IsolationModelsWithModels, AnotherVoiceInTheResidualIsMeasuredAgainstTheVoicePrint) {
    const VoiceProfile profile = models.enroll({testing::voice("voice-a")});
    const auto other = testing::voice("voice-b");
    const std::vector<float> silence(8000, 0.0f);
    std::vector<float> recording = silence;
    recording.insert(recording.end(), other.begin(), other.end());
    // Nothing extracted from the second half of a span: all of it is residual.
    const SpanFeatures features = models.residualFeatures(
        recording, 8000, static_cast<std::int64_t>(recording.size()), std::vector<float>(other.size(), 0.0f), profile);
    // Without a window the loop below would check nothing.
    ASSERT_FALSE(features.windows.empty());
    for (const auto& window : features.windows) {
        // With nothing extracted the residual is the recording itself, hence a share of 1.
        EXPECT_NEAR(window.share, 1.0f, 1e-5f);
        // The similarity of the mixture is present exactly when the residual's falls below the
        // threshold, so code that reads it has to allow for its absence.
        EXPECT_EQ(window.mixture.has_value(), window.residual < models.thresholds().segSim);
    }
}

TEST_F(IsolationModelsWithModels, SpanExtractionIsFittedToTheSpan) {
    const VoiceProfile profile = models.enroll({testing::voice("voice-a")});
    // The tiny network halves its input; the least-squares gain restores it, so nothing is left over.
    const auto speech = testing::voice("voice-b");
    // For an output of half the input the least-squares gain is 0.5 / 0.25 = 2.
    const SpanFeatures features = models.spanFeatures(speech, profile);
    ASSERT_EQ(features.extracted.size(), speech.size());
    for (std::size_t i = 0; i < speech.size(); i += 997) EXPECT_NEAR(features.extracted[i], speech[i], 1e-5f);
    EXPECT_TRUE(features.windows.empty());
    // Silence leaves the gain with no energy to divide by. The result must still be zeros, and a
    // NaN would fail the comparison.
    const SpanFeatures silent = models.spanFeatures(std::vector<float>(16000, 0.0f), profile);
    EXPECT_EQ(silent.extracted, std::vector<float>(16000, 0.0f));
    EXPECT_TRUE(silent.windows.empty());
}

} // namespace
} // namespace tarvish
