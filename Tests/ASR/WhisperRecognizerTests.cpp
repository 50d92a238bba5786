// The Whisper recognizer over sherpa-onnx's offline Whisper with the tiny Whisper-interface encoder and
// decoder, which answer " hello" for a voiced window and nothing for a silent one, and detect English.

#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/ASR/ASRError.h"
#include "TarvishCore/ASR/WhisperRecognizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using testing::joined;
using testing::recording;
using testing::sampleRate;
using testing::silence;

// Waits for the load to end, so a failed load comes out here as a thrown ASRError; loadError()
// below depends on that. The voice-activity model is passed in every case, so tests that want
// windows cut by length alone call load() with nullopt themselves.
std::shared_ptr<WhisperRecognizer> loaded(const fs::path& folder = testing::tinyWhisper) {
    return WhisperRecognizer::load(folder, testing::testVADModel).get();
}

TEST(WhisperRecognizer, TranscribesAsynchronouslyWithTheDetectedLanguage) {
    const auto recognizer = loaded();
    auto pending = recognizer->transcribe(recording("hello"));
    const Transcript transcript = pending.get();
    EXPECT_EQ(transcript.text, "hello");
    EXPECT_EQ(transcript.language, "en");
    EXPECT_EQ(transcript.engine, "whisper");
    EXPECT_GT(transcript.seconds, 0);
    EXPECT_EQ(recognizer->transcribe(silence(2)).get().text, "");
}

TEST(WhisperRecognizer, EmptyAudioHasNoWindowsAndNoLanguage) {
    const Transcript transcript = loaded()->transcribe({}).get();
    EXPECT_EQ(transcript.text, "");
    EXPECT_EQ(transcript.language, std::nullopt);
}

TEST(WhisperRecognizer, LongAudioIsDecodedInWindowsOfAtMostTwentyEightSeconds) {
    const auto recognizer = loaded();
    // The silence alone is longer than one 28-second window, so without the voice-activity model
    // the two words cannot share a window.
    const auto samples = joined({recording("hello"), silence(30), recording("hello")});
    // The voice-activity model finds the two words; the silence between them is not decoded.
    EXPECT_EQ(recognizer->windows(samples).size(), 1u);
    EXPECT_EQ(recognizer->transcribe(samples).get().text, "hello");

    // Without the model the cut goes by length alone. The first window takes 28 seconds, holding
    // the first word, and the second takes the rest, with the second word. Each answers "hello",
    // which gives the doubled text below.
    const auto withoutVAD = WhisperRecognizer::load(testing::tinyWhisper, std::nullopt).get();
    const auto windows = withoutVAD->windows(samples);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].size(), 28u * sampleRate);
    // The sizes add up to the input, so the cut neither drops samples nor has windows overlap.
    EXPECT_EQ(windows[0].size() + windows[1].size(), samples.size());
    EXPECT_EQ(withoutVAD->transcribe(samples).get().text, "hello hello");
}

// Whisper makes up text for noise; with the voice-activity model it never hears any, at any length.
TEST(WhisperRecognizer, HearsOnlyWhatTheVoiceActivityModelCallsSpeech) {
    // The fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    std::normal_distribution<float> level(0.0f, 0.2f);
    std::vector<float> noise(3 * sampleRate);
    for (float& sample : noise) sample = level(random);
    // The control for the checks below: the tiny model does answer this noise when nothing filters
    // it, so an empty text further down can only come from the voice-activity model.
    ASSERT_EQ(WhisperRecognizer::load(testing::tinyWhisper, std::nullopt).get()->transcribe(noise).get().text, "hello");

    const auto recognizer = loaded();
    for (const auto& unvoiced : {noise, silence(2)}) {
        EXPECT_TRUE(recognizer->windows(unvoiced).empty());
        const Transcript transcript = recognizer->transcribe(unvoiced).get();
        EXPECT_EQ(transcript.text, "");
        EXPECT_EQ(transcript.language, std::nullopt);
    }
    const auto padded = joined({silence(3), recording("hello"), silence(3)});
    const auto windows = recognizer->windows(padded);
    ASSERT_EQ(windows.size(), 1u);
    // Six seconds of silence were added, and the window may exceed the recording by less than one
    // second.
    EXPECT_LT(windows[0].size(), recording("hello").size() + sampleRate); // the word, not the silence
    EXPECT_EQ(recognizer->transcribe(padded).get().text, "hello");
}

TEST(WhisperCombine, JoinsWindowTextsWithTheFirstWindowsLanguage) {
    EXPECT_EQ(WhisperRecognizer::combine({{"one", "en"}, {"two", "de"}}), (SherpaRecognizer::Result{"one two", "en"}));
    // An empty text adds no space to the result, yet its window still counts for the language: the
    // first window is silent and its "en" wins over the "de" of the only window with text.
    EXPECT_EQ(WhisperRecognizer::combine({{"", "en"}, {"two", "de"}, {"", std::nullopt}}),
              (SherpaRecognizer::Result{"two", "en"}));
    EXPECT_EQ(WhisperRecognizer::combine({}), (SherpaRecognizer::Result{"", std::nullopt}));
}

// Gives each test its own copy of the three model files to delete or damage, so that the shared
// fixture folder stays whole.
class WhisperModelFolder : public ::testing::Test {
protected:
    // Overwrites files that are already there because a test below calls it again to undo its own
    // damage.
    void SetUp() override {
        for (const char* name : {WhisperRecognizer::encoderFile, WhisperRecognizer::decoderFile, WhisperRecognizer::tokensFile})
            fs::copy_file(testing::tinyWhisper / name, folder / name, fs::copy_options::overwrite_existing);
    }

    // Returns nullopt when the load succeeds. An exception of another type is not caught and fails
    // the test.
    std::optional<ASRError> loadError() {
        try {
            loaded(folder.path());
            return std::nullopt;
        } catch (const ASRError& error) {
            return error;
        }
    }

    testing::TemporaryFolder folder;
};

TEST_F(WhisperModelFolder, AMissingFileFailsTheLoadWithItsPath) {
    for (const char* name : {WhisperRecognizer::tokensFile, WhisperRecognizer::decoderFile}) {
        // Removed files are not put back, so in the second round both the token table and the
        // decoder are missing. The error must then name the decoder, which means the load reports
        // it ahead of the token table.
        fs::remove(folder / name);
        const auto error = loadError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ASRError::Kind::modelMissing);
        EXPECT_EQ(error->payload(), (folder / name).string());
    }
}

TEST_F(WhisperModelFolder, AGarbledTokenTableIsRefused) {
    // Appending keeps the valid lines, so a single bad line at the end is enough to refuse the
    // table.
    std::ofstream(folder / WhisperRecognizer::tokensFile, std::ios::app) << "not a token line\n";
    const auto error = loadError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ASRError::Kind::initFailed);
}

TEST_F(WhisperModelFolder, ModelsOfAnotherKindAreRefusedBeforeTheRuntimeSeesThem) {
    for (const char* name : {WhisperRecognizer::encoderFile, WhisperRecognizer::decoderFile}) {
        // Puts the real files back first, so that just one file is wrong in each round; otherwise
        // the foreign encoder of the first round would hide whether the decoder is checked.
        SetUp();
        fs::copy_file(testing::tinySenseVoice / "model.int8.onnx", folder / name, fs::copy_options::overwrite_existing);
        const auto error = loadError();
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->kind(), ASRError::Kind::initFailed);
        EXPECT_EQ(error->payload(), "Whisper");
    }
}

} // namespace
} // namespace tarvish
