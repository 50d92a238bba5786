/*
 * Turns recorded samples into text with a SenseVoice model. The constructor checks the model and
 * token files before it hands them to the library, then adds a speech segmenter if a usable
 * voice-activity model is given. Transcription decodes short audio whole and long audio piece by
 * piece, collecting one result per piece; these are then merged into a single text and language.
 * The recognizer and the segmenter are shared by all calls, so both are used only under the lock.
 */
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"

#include "TarvishCore/ASR/ASRError.h"
#include "TarvishCore/ASR/CStrings.h"
#include "TarvishCore/ASR/SpeechSegments.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// Serves as both the splitting threshold and the window length: at 16000 Hz it is 400000 samples.
constexpr int longAudioSeconds = 25;

// What sherpa-onnx reads from a SenseVoice model; it ends the process when any of it is missing.
const std::vector<std::string> modelInputs{"x", "x_length", "language", "text_norm"};
const std::vector<std::string> modelMetadata{
    "vocab_size", "lfr_window_size", "lfr_window_shift", "normalize_samples", "with_itn", "without_itn",
    "lang_auto",  "lang_zh",         "lang_en",          "lang_ja",           "lang_ko",  "lang_yue",
    "neg_mean",   "inv_stddev"};

// The error-code overload makes an unreadable path count as missing instead of throwing a
// filesystem exception.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Code points of an alphabetic script below the CJK blocks, which are written with blanks between words.
bool spacedLetter(UChar32 c) { return c >= 0 && c < 0x2E80 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

// Gives a negative value for empty text or a malformed ending, which spacedLetter rejects.
UChar32 lastCodePoint(const std::string& text) {
    int32_t end = static_cast<int32_t>(text.size());
    UChar32 c = -1;
    if (end > 0) U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, end, c);
    return c;
}

UChar32 firstCodePoint(const std::string& text) {
    int32_t start = 0;
    UChar32 c = -1;
    if (!text.empty()) U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), start, static_cast<int32_t>(text.size()), c);
    return c;
}

} // namespace

SenseVoiceRecognizer::SenseVoiceRecognizer(const fs::path& modelDir, const std::optional<fs::path>& vadModel,
                                           int threads, const std::string& model) {
    const fs::path modelPath = modelDir / model;
    const fs::path tokensPath = modelDir / "tokens.txt";
    if (!fileExists(modelPath)) throw ASRError::modelMissing(modelPath.string());
    if (!fileExists(tokensPath)) throw ASRError::modelMissing(tokensPath.string());
    const auto metadata = SherpaRecognizer::checkModel(modelPath, modelInputs, modelMetadata, "SenseVoice");
    std::size_t vocabularySize = 0;
    const std::string& size = metadata.at("vocab_size");
    if (std::from_chars(size.data(), size.data() + size.size(), vocabularySize).ec != std::errc{})
        throw ASRError::initFailed("SenseVoice");
    // Decoding looks every id below the vocabulary size up in the token table.
    SherpaRecognizer::checkTokens(tokensPath, vocabularySize, "SenseVoice");

    // Must outlive the emplace below, since config holds only pointers into these copies.
    CStrings strings;
    sherpa::OfflineRecognizerConfig config{};
    config.feat_config = {16000, 80};
    config.model_config.sense_voice.model = strings.make(modelPath.string());
    config.model_config.sense_voice.language = strings.make("auto");
    config.model_config.sense_voice.use_itn = 1;
    config.model_config.tokens = strings.make(tokensPath.string());
    config.model_config.num_threads = static_cast<int32_t>(threads);
    config.model_config.debug = 0;
    config.model_config.provider = strings.make("cpu");
    config.decoding_method = strings.make("greedy_search");
    recognizer_.emplace(config, "SenseVoice");

    // Path and segmenter are set together, so splits() can test the path alone and transcribe may
    // then dereference the segmenter.
    if (vadModel && SpeechSegments::isVoiceActivityModel(*vadModel)) {
        vadModelPath_ = *vadModel;
        segmenter_ = std::make_unique<SpeechSegments::Segmenter>(*vadModel, 16000);
    }
}

Transcript SenseVoiceRecognizer::transcribe(std::span<const float> samples, int sampleRate) {
    return transcribe(samples, sampleRate, nullptr);
}

Transcript SenseVoiceRecognizer::transcribe(std::span<const float> samples, int sampleRate, const Reached& reached) {
    // Held until the return, so `reached` runs under it: a callback that transcribes on this
    // object again would deadlock.
    std::lock_guard guard(lock_);
    // Started after the lock is taken, so the reported duration leaves out waiting for another
    // call.
    const auto start = std::chrono::steady_clock::now();
    std::vector<SherpaRecognizer::Result> decoded;
    std::size_t at = 0;
    // Empty input adds no result but still moves the position and reports it.
    const auto decode = [&](std::span<const float> input, std::size_t position) {
        if (!input.empty()) decoded.push_back(recognizer_->decode(input, sampleRate));
        at = position;
        if (reached) reached(position);
    };
    if (splits(samples.size(), sampleRate)) {
        const std::size_t window = static_cast<std::size_t>(sampleRate) * longAudioSeconds;
        SpeechSegments::Samples buffer;
        for (const auto& segment : segmenter_->segments(samples, sampleRate)) {
            const auto& last = segment.back();
            // A lone range covering the whole recording is how the segmenter's result shows that
            // it found no speech. For 60 seconds at 16000 Hz, the windows end at 400000, 800000
            // and 960000.
            if (segment.size() == 1 && last.begin == 0 && last.end == samples.size()) {
                // No speech found: the audio goes as it is, a window at a time.
                for (std::size_t from = last.begin; from < last.end; from += window)
                    decode(samples.subspan(from, std::min(window, last.end - from)), std::min(from + window, last.end));
                continue;
            }
            SpeechSegments::gather(samples, segment, buffer);
            // Progress is counted in the recording, not in the gathered buffer, hence the end of
            // the segment's last range.
            decode(buffer, last.end);
        }
        // The silence after the last speech needs no decoding.
        if (at < samples.size()) decode({}, samples.size());
    } else {
        decode(samples, samples.size());
    }
    SherpaRecognizer::Result result = combine(decoded);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return {std::move(result.text), std::move(result.language), engine_, seconds.count()};
}

bool SenseVoiceRecognizer::splits(std::size_t sampleCount, int sampleRate) const {
    // Exactly 25 seconds is still decoded whole.
    return vadModelPath_ && sampleCount > static_cast<std::size_t>(sampleRate) * longAudioSeconds;
}

SherpaRecognizer::Result SenseVoiceRecognizer::combine(const std::vector<SherpaRecognizer::Result>& decoded) {
    std::vector<std::string> texts;
    std::optional<std::string> language;
    for (const auto& segment : decoded) {
        if (!segment.text.empty()) texts.push_back(segment.text);
        // A segment with empty text can still supply the language.
        if (!language) language = segment.language;
    }
    return {join(texts), language};
}

std::string SenseVoiceRecognizer::join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts) {
        // "hello" and "world" become "hello world", but "ok." and "then" become "ok.then", because
        // a full stop is not alphabetic.
        if (!joined.empty() && !text.empty() && spacedLetter(lastCodePoint(joined)) && spacedLetter(firstCodePoint(text)))
            joined += ' ';
        joined += text;
    }
    return joined;
}

} // namespace tarvish
