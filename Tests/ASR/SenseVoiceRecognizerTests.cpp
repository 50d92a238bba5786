// The SenseVoice recognizer over the real speech runtime with the tiny SenseVoice-interface model,
// which answers "hello" once per voiced stretch of audio.

#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/ASR/ASRError.h"
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/ASR/SpeechSegments.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using testing::joined;
using testing::recording;
using testing::sampleRate;
using testing::silence;

// Creates one recognizer for the whole suite and shares it, so the tests here must not depend on
// what an earlier one transcribed.
class SenseVoiceRecognizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        recognizer = new SenseVoiceRecognizer(testing::tinySenseVoice, testing::testVADModel, 2, "model.int8.onnx");
    }
    static void TearDownTestSuite() { delete recognizer; }

    static Transcript transcribe(const std::vector<float>& samples) { return recognizer->transcribe(samples, sampleRate); }

    static SenseVoiceRecognizer* recognizer;
};

SenseVoiceRecognizer* SenseVoiceRecognizerTest::recognizer = nullptr;

TEST_F(SenseVoiceRecognizerTest, OneUtteranceGivesOneToken) {
    const Transcript transcript = transcribe(recording("hello"));
    EXPECT_EQ(transcript.text, "hello");
    EXPECT_EQ(transcript.language, "en");
    EXPECT_EQ(transcript.engine, "sensevoice");
    EXPECT_GT(transcript.seconds, 0);
}

TEST_F(SenseVoiceRecognizerTest, TwoUtterancesWithAPauseGiveTwoTokens) {
    // The second of silence makes two voiced stretches out of the recordings, and the model
    // answers each of them.
    EXPECT_EQ(transcribe(joined({recording("hello"), silence(1), recording("hello")})).text, "hello hello");
}

TEST_F(SenseVoiceRecognizerTest, SilenceGivesEmptyText) { EXPECT_EQ(transcribe(silence(2)).text, ""); }

// With no samples the language stays unset instead of becoming an empty string, while the engine
// is still named.
TEST_F(SenseVoiceRecognizerTest, EmptyAudioGivesEmptyTextWithoutLanguage) {
    const Transcript transcript = transcribe({});
    EXPECT_EQ(transcript.text, "");
    EXPECT_EQ(transcript.language, std::nullopt);
    EXPECT_EQ(transcript.engine, "sensevoice");
}

TEST_F(SenseVoiceRecognizerTest, LongAudioIsSplitByVoiceActivity) {
    // The two silences alone last 26 seconds, so the audio passes the 25-second limit however
    // short the recording is.
    const auto samples = joined({recording("hello"), silence(13), recording("hello"), silence(13)});
    ASSERT_TRUE(recognizer->splits(samples.size(), sampleRate));
    // The two stretches of speech, with the silence between them dropped, fit into one merged segment.
    SpeechSegments::Segmenter segmenter(testing::testVADModel, sampleRate);
    // Splits the same samples outside the recognizer, to look at the segment itself and not just
    // at the recognized text.
    const auto segments = segmenter.split(samples, sampleRate);
    ASSERT_EQ(segments.size(), 1u);
    // Strictly smaller than two whole recordings, so besides the 13 seconds between them some of
    // the recordings' own edges must have been trimmed as well.
    EXPECT_LT(segments[0].size(), 2 * recording("hello").size());
    EXPECT_EQ(transcribe(samples).text, "hello hello");
}

// Each decode reports how far the recording has come, up to its end: long speech by its segments, long
// audio without speech in windows of 25 seconds, short audio at once.
TEST_F(SenseVoiceRecognizerTest, RecognitionReportsThePositionReachedAfterEachDecode) {
    const auto hello = recording("hello");
    // Twice about 10 seconds of speech and twice 3 seconds of silence make about 26 seconds, just
    // enough to be split.
    const auto spoken = joined({recording("speech-10s"), silence(3), recording("speech-10s"), silence(3)});
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::optional<std::vector<std::size_t>> positions; // nothing: checked by their order alone
    };
    // Positions are counted in samples from the start of the recording. Sixty seconds of silence
    // are decoded as 0 to 25, 25 to 50 and a shorter last window of 50 to 60, and each end is
    // reported.
    const std::vector<Case> cases{
        {"short", hello, std::vector<std::size_t>{hello.size()}},
        {"no speech", silence(60), std::vector<std::size_t>{25u * sampleRate, 50u * sampleRate, 60u * sampleRate}},
        {"speech", spoken, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> reached;
        recognizer->transcribe(c.samples, sampleRate, [&](std::size_t position) { reached.push_back(position); });
        if (c.positions) EXPECT_EQ(reached, *c.positions) << c.name;
        // Stops the test here when nothing was reported, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(reached.empty()) << c.name;
        EXPECT_TRUE(std::is_sorted(reached.begin(), reached.end())) << c.name;
        EXPECT_EQ(reached.back(), c.samples.size()) << c.name;
        if (!c.positions) EXPECT_GE(reached.size(), 3u) << c.name << ": two segments and the silence after them";
    }
}

TEST_F(SenseVoiceRecognizerTest, OnlyAudioLongerThanTwentyFiveSecondsIsSplit) {
    // The limit itself still counts as short: exactly 25 seconds stay whole, and one sample more
    // is split.
    EXPECT_FALSE(recognizer->splits(25 * sampleRate, sampleRate));
    EXPECT_TRUE(recognizer->splits(25 * sampleRate + 1, sampleRate));
    // Without a voice-activity model nothing can tell where to cut, so even 60 seconds stay whole.
    const SenseVoiceRecognizer withoutVAD(testing::tinySenseVoice, std::nullopt, 1, "model.int8.onnx");
    EXPECT_FALSE(withoutVAD.splits(60 * sampleRate, sampleRate));
}

TEST(SpeechSegments, VoiceActivityKeepsOnlySpeechAndSilentAudioWhole) {
    // About 20 seconds of speech cannot go into one segment of at most 15 seconds.
    const auto spoken = joined({recording("speech-10s"), silence(3), recording("speech-10s")});
    SpeechSegments::Segmenter segmenter(testing::testVADModel, sampleRate);
    const auto segments = segmenter.split(spoken, sampleRate);
    // A lower bound, since the detector may also cut at pauses inside either recording.
    EXPECT_GE(segments.size(), 2u);
    std::size_t kept = 0;
    for (const auto& segment : segments) {
        EXPECT_LE(segment.size(), 15u * sampleRate);
        kept += segment.size();
    }
    // The kept samples must come to less than the two recordings alone, so more than the 3 seconds
    // of added silence was dropped.
    EXPECT_LT(kept, spoken.size() - 3 * sampleRate);

    // When no speech is found, the result is the full recording as a single segment and not an
    // empty list, so silent audio still reaches the recognizer.
    const auto quiet = silence(30);
    const auto whole = segmenter.split(quiet, sampleRate);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), quiet.size());
}

TEST(SpeechSegments, ReusedDetectorForgetsTheRecordingBefore) {
    // The first recording ends inside speech, so a detector that kept its state would carry it over.
    const auto cutShort = recording("speech-10s");
    // Starts with silence, so that speech carried over from the recording before would show up as
    // an extra or shifted segment.
    const auto next = joined({silence(1), recording("hello"), silence(2), recording("speech-10s"), silence(1)});
    SpeechSegments::Segmenter reused(testing::testVADModel, sampleRate);
    // The result is dropped on purpose; this call is here for the state it leaves in the detector.
    reused.split(std::span(cutShort).first(cutShort.size() / 2), sampleRate);
    SpeechSegments::Segmenter fresh(testing::testVADModel, sampleRate);
    EXPECT_EQ(reused.split(next, sampleRate), fresh.split(next, sampleRate));
}

TEST(SpeechSegments, MergeFillsSegmentsUpToFifteenSeconds) {
    // Builds segments of the given lengths, merges them and returns the merged lengths in seconds.
    // Silence will do as content, because only lengths are compared.
    const auto seconds = [](std::vector<double> lengths) {
        std::vector<SpeechSegments::Samples> segments;
        for (double length : lengths) segments.push_back(silence(length));
        std::vector<double> merged;
        for (const auto& segment : SpeechSegments::merge(segments, sampleRate))
            merged.push_back(static_cast<double>(segment.size()) / sampleRate);
        return merged;
    };
    // 6 and 7 make 13; adding 4 would give 17, over the limit of 15, so the 4 starts a new
    // segment.
    EXPECT_EQ(seconds({6, 7, 4}), (std::vector<double>{13, 4}));
    // Exactly 15 seconds still fit, and the next second opens another segment.
    EXPECT_EQ(seconds({5, 10, 1}), (std::vector<double>{15, 1}));
    // A segment already over the limit passes through uncut, and nothing is added to it.
    EXPECT_EQ(seconds({20, 2}), (std::vector<double>{20, 2}));
    EXPECT_EQ(seconds({}), (std::vector<double>{}));
}

TEST(SenseVoiceJoin, BlanksOnlyBetweenLettersOfSpacedScripts) {
    struct Case {
        std::vector<std::string> texts;
        std::string joined;
    };
    // A blank needs a letter of a spaced script on both sides of the seam. The full stop in
    // "Stop." and the digit at the end of "2024" are not letters, so no blank follows them. Empty
    // texts are skipped before the seams are looked at, which is why the last case has one blank
    // and not three.
    for (const Case& c : std::vector<Case>{
             {{"hello", "world"}, "hello world"},
             {{"你好", "世界"}, "你好世界"},
             {{"hello", "世界"}, "hello世界"},
             {{"Stop.", "Then"}, "Stop.Then"},
             {{"Grüße", "école"}, "Grüße école"},
             {{"2024", "year"}, "2024year"},
             {{"", "a", "", "b"}, "a b"},
         })
        EXPECT_EQ(SenseVoiceRecognizer::join(c.texts), c.joined);
}

TEST(SenseVoiceCombine, TakesTheFirstReportedLanguageAndDropsEmptyTexts) {
    // The second result has no text, yet its "en" is the first language reported, so it wins over
    // the later "zh". The texts that remain are put together with a blank, as in join.
    const auto combined = SenseVoiceRecognizer::combine({{"", std::nullopt}, {"", "en"}, {"hi", "zh"}, {"there", "en"}});
    EXPECT_EQ(combined, (SherpaRecognizer::Result{"hi there", "en"}));
    EXPECT_EQ(SenseVoiceRecognizer::combine({}), (SherpaRecognizer::Result{"", std::nullopt}));
}

TEST(SherpaLanguageTag, TrimsTheMarks) {
    EXPECT_EQ(SherpaRecognizer::language("<|zh|>"), "zh");
    EXPECT_EQ(SherpaRecognizer::language("en"), "en");
    // Marks with nothing between them count as no language, just like an empty string or a null
    // pointer.
    EXPECT_EQ(SherpaRecognizer::language("<||>"), std::nullopt);
    EXPECT_EQ(SherpaRecognizer::language(""), std::nullopt);
    EXPECT_EQ(SherpaRecognizer::language(nullptr), std::nullopt);
}

TEST(SherpaText, IsTrimmedAndAlwaysValidUTF8) {
    // The bytes E4 BD begin a three-byte character whose last byte is absent; together they become
    // one replacement character, not two. A null pointer gives an empty text.
    const std::vector<std::pair<const char*, std::string>> cases{
        {nullptr, ""},
        {"  hello world \n", "hello world"},
        {"你好", "你好"},
        {"ok \xe4\xbd", "ok \uFFFD"},        // a character cut by the last token
        {"\xff caf\xc3\xa9", "\uFFFD café"}, // a stray byte
    };
    for (const auto& [decoded, expected] : cases) {
        const std::string text = SherpaRecognizer::text(decoded);
        // Streaming a null character pointer is undefined, so the message spells that case out.
        EXPECT_EQ(text, expected) << (decoded ? decoded : "null");
        EXPECT_TRUE(UnicodeText::isValidUTF8(text));
    }
}

// Gives each test its own copy of the model folder, so that it can delete or overwrite files
// without harming the model the other tests load.
class SenseVoiceModelFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(testing::tinySenseVoice / "model.int8.onnx", folder / "model.int8.onnx");
        fs::copy_file(testing::tinySenseVoice / "tokens.txt", folder / "tokens.txt");
    }
    // Overwrites the whole file. The temporary stream closes at the end of the statement, so the
    // bytes are written out before a recognizer opens the file.
    void replaceModel(const std::string& bytes) { std::ofstream(folder / "model.int8.onnx", std::ios::binary) << bytes; }

    // The error of creating a recognizer over the folder, or nothing when it is created.
    std::optional<ASRError> creationError() {
        try {
            // The recognizer is a temporary and is gone at once; what counts is whether its
            // constructor throws. An exception of another type is not caught here and fails the
            // test.
            SenseVoiceRecognizer(folder.path(), testing::testVADModel, 1, "model.int8.onnx");
            return std::nullopt;
        } catch (const ASRError& error) {
            return error;
        }
    }

    testing::TemporaryFolder folder;
};

TEST_F(SenseVoiceModelFolder, MissingModelOrTokensIsModelMissingWithItsPath) {
    // The model is still in place here, so the error must name the token table.
    fs::remove(folder / "tokens.txt");
    auto error = creationError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ASRError::Kind::modelMissing);
    EXPECT_EQ(error->payload(), (folder / "tokens.txt").string());
    EXPECT_EQ(error->description(), "语音模型文件缺失：" + (folder / "tokens.txt").string());

    // Now both files are absent and the error names the model, which shows that the model is
    // looked for before the tokens.
    fs::remove(folder / "model.int8.onnx");
    error = creationError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->payload(), (folder / "model.int8.onnx").string());
}

// The runtime would end this process on each of these files; our checks refuse them first.
TEST_F(SenseVoiceModelFolder, FilesThatAreNotSenseVoiceModelsAreRefusedBeforeTheRuntimeSeesThem) {
    const std::string model = *Files::read(testing::tinySenseVoice / "model.int8.onnx");
    // In order: a readable model of another kind, a model cut in half, plain text and an empty
    // file. All four must give the same error.
    for (const std::string& bytes : {*Files::read(testing::testVADModel), model.substr(0, model.size() / 2),
                                     std::string("not a model at all\n"), std::string()}) {
        replaceModel(bytes);
        const auto error = creationError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ASRError::Kind::initFailed);
        EXPECT_EQ(error->description(), "语音识别引擎初始化失败：SenseVoice");
    }
}

TEST_F(SenseVoiceModelFolder, TokenTablesThatTheRuntimeCannotUseAreRefused) {
    const std::string tokens = *Files::read(testing::tinySenseVoice / "tokens.txt");
    // The model file stays intact, so a refusal can come only from the table: one cut in half, one
    // with an added line whose symbol contains a blank, and an empty one.
    for (const std::string& bytes : {tokens.substr(0, tokens.size() / 2), tokens + "two words 12\n", std::string()}) {
        std::ofstream(folder / "tokens.txt", std::ios::binary) << bytes;
        const auto error = creationError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ASRError::Kind::initFailed);
    }
}

// Splitting is optional, so a bad detector model must not stop the recognizer from being created.
// An unreadable file and an absent one both end as an unset path, which is how a caller can tell
// that splitting is off.
TEST_F(SenseVoiceModelFolder, AnUnusableVoiceActivityModelOnlyTurnsSplittingOff) {
    std::ofstream(folder / "silero_vad.onnx") << "not a model";
    const SenseVoiceRecognizer recognizer(folder.path(), folder / "silero_vad.onnx", 1, "model.int8.onnx");
    EXPECT_EQ(recognizer.vadModelPath(), std::nullopt);
    const SenseVoiceRecognizer missing(folder.path(), folder / "absent.onnx", 1, "model.int8.onnx");
    EXPECT_EQ(missing.vadModelPath(), std::nullopt);
}

} // namespace
} // namespace tarvish
