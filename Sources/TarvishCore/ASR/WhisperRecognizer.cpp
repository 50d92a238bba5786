/*
 * Turns recordings into text with a Whisper model, one window at a time. The constructor checks
 * the model files before handing them to the runtime, then adds a speech segmenter if a usable
 * voice-activity model was given. A transcription is queued as a task that cuts the samples into
 * windows, decodes them in order and joins their texts. Between windows the task looks at two stop
 * signals, the recognizer's closing flag and the caller's token, and either one ends it with an
 * exception that reaches the caller through the future.
 */
#include "TarvishCore/ASR/WhisperRecognizer.h"

#include "TarvishCore/ASR/ASRError.h"
#include "TarvishCore/ASR/CStrings.h"
#include "TarvishCore/ASR/SpeechSegments.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

constexpr int sampleRate = 16000;
// The runtime decodes only the first 29.5 seconds of an input.
constexpr std::size_t windowSamples = 28 * sampleRate;

// What sherpa-onnx reads from a Whisper export; it ends the process when any of it is missing.
const std::vector<std::string> encoderInputs{"mel"};
const std::vector<std::string> encoderMetadata{
    "n_mels",        "n_text_layer", "n_text_ctx", "n_text_state",    "n_vocab",             "sot",
    "eot",           "blank_id",     "translate",  "transcribe",      "is_multilingual",     "no_timestamps",
    "no_speech",     "sot_sequence", "all_language_tokens", "all_language_codes"};
const std::vector<std::string> decoderInputs{"tokens",          "in_n_layer_self_k_cache", "in_n_layer_self_v_cache",
                                             "n_layer_cross_k", "n_layer_cross_v",         "offset"};

fs::path existing(const fs::path& path) {
    std::error_code error;
    // The error_code overload does not throw, so a path that cannot be examined, like a directory,
    // is reported as a missing model.
    if (!fs::is_regular_file(path, error)) throw ASRError::modelMissing(path.string());
    return path;
}

} // namespace

WhisperRecognizer::WhisperRecognizer(const fs::path& modelFolder, const std::optional<fs::path>& vadModel) {
    const fs::path encoder = existing(modelFolder / encoderFile);
    const fs::path decoder = existing(modelFolder / decoderFile);
    const fs::path tokens = existing(modelFolder / tokensFile);
    // These checks must come before the recognizer is built, since the runtime would end the
    // process instead of reporting an error.
    SherpaRecognizer::checkModel(encoder, encoderInputs, encoderMetadata, "Whisper");
    SherpaRecognizer::checkModel(decoder, decoderInputs, {}, "Whisper");
    SherpaRecognizer::checkTokens(tokens, std::nullopt, "Whisper");

    // The config takes C string pointers while encoder.string() and its like are temporaries, so
    // this holder must stay in scope until the recognizer has been built.
    CStrings strings;
    sherpa::OfflineRecognizerConfig config{};
    config.feat_config = {sampleRate, 80};
    config.model_config.whisper.encoder = strings.make(encoder.string());
    config.model_config.whisper.decoder = strings.make(decoder.string());
    config.model_config.whisper.language = strings.make(""); // detect
    config.model_config.whisper.task = strings.make("transcribe");
    config.model_config.whisper.tail_paddings = -1; // the runtime's own padding
    config.model_config.whisper.enable_token_timestamps = 0;
    config.model_config.whisper.enable_segment_timestamps = 0;
    config.model_config.tokens = strings.make(tokens.string());
    config.model_config.num_threads = 2;
    config.model_config.debug = 0;
    config.model_config.provider = strings.make("cpu");
    config.decoding_method = strings.make("greedy_search"); // temperature 0
    recognizer_.emplace(config, "Whisper");

    // A file that is not a voice-activity model is no error: segmenter_ stays null and whole
    // recordings are decoded.
    if (vadModel && SpeechSegments::isVoiceActivityModel(*vadModel)) {
        segmenter_ = std::make_unique<SpeechSegments::Segmenter>(*vadModel, sampleRate);
    }
}

std::shared_future<std::shared_ptr<WhisperRecognizer>> WhisperRecognizer::load(fs::path modelFolder,
                                                                               std::optional<fs::path> vadModel) {
    return runInBackground([modelFolder = std::move(modelFolder), vadModel = std::move(vadModel)] {
        return std::make_shared<WhisperRecognizer>(modelFolder, vadModel);
    });
}

// Members are destroyed after this body, decodes_ first, so a transcription still running sees the
// flag at its next window while everything it uses still exists.
WhisperRecognizer::~WhisperRecognizer() { closing_ = true; }

std::shared_future<Transcript> WhisperRecognizer::transcribe(std::vector<float> samples, std::stop_token abandon) const {
    // A packaged_task cannot be copied, so the queued lambda shares it by pointer. The task owns
    // the samples and carries an exception from transcribeNow into the future.
    auto task = std::make_shared<std::packaged_task<Transcript()>>(
        [this, samples = std::move(samples), abandon = std::move(abandon)] { return transcribeNow(samples, abandon); });
    auto transcript = task->get_future().share();
    decodes_.post([task] { (*task)(); });
    return transcript;
}

Transcript WhisperRecognizer::transcribeNow(std::span<const float> samples, const std::stop_token& abandon) const {
    // Started on the queue, so the reported time covers segmentation and decoding but not the wait
    // behind earlier transcriptions.
    const auto start = std::chrono::steady_clock::now();
    std::vector<SherpaRecognizer::Result> decoded;
    for (const auto& window : windows(samples)) {
        // Checked before each window, the first included; a window already being decoded runs to
        // its end. Throwing discards the texts decoded so far.
        if (closing_) throw std::runtime_error("the Whisper recognizer is closing");
        if (abandon.stop_requested()) throw std::runtime_error("the Whisper decode was abandoned");
        decoded.push_back(decode(window));
    }
    SherpaRecognizer::Result result = combine(decoded);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return {std::move(result.text), std::move(result.language), engine_, seconds.count()};
}

SherpaRecognizer::Result WhisperRecognizer::decode(std::span<const float> window) const {
    return recognizer_->decode(window, sampleRate);
}

std::vector<std::vector<float>> WhisperRecognizer::windows(std::span<const float> samples) const {
    std::vector<std::vector<float>> windows;
    const auto cut = [&](std::span<const float> audio) {
        // At 448,000 samples per window, 1,000,000 samples give windows of 448,000, 448,000 and
        // 104,000. Empty audio gives none.
        for (std::size_t start = 0; start < audio.size(); start += windowSamples) {
            const auto window = audio.subspan(start, std::min(windowSamples, audio.size() - start));
            // Copied because the segments live only inside windows(), while its result outlives
            // them.
            windows.emplace_back(window.begin(), window.end());
        }
    };
    // Whisper invents text for silence and noise, so it hears only what the voice-activity model calls
    // speech, at every length; without the model it gets the whole recording.
    const auto speech = segmenter_ ? segmenter_->speech(samples, sampleRate) : std::nullopt;
    // An absent result means no segmentation was made, so everything is decoded. An empty list
    // means no speech was found: it yields no windows and, in the end, an empty transcript.
    if (!speech) {
        cut(samples);
        return windows;
    }
    // Each segment is cut on its own, so a window does not span two of them.
    for (const auto& segment : *speech) cut(segment);
    return windows;
}

SherpaRecognizer::Result WhisperRecognizer::combine(const std::vector<SherpaRecognizer::Result>& decoded) {
    std::string text;
    for (const auto& window : decoded) {
        // Skipping empty texts avoids doubled blanks: "a", "" and "b" become "a b".
        if (window.text.empty()) continue;
        if (!text.empty()) text += ' ';
        text += window.text;
    }
    // The language is the first window's even if that window's text was empty; with no windows
    // there is none.
    return {std::string(UnicodeText::trimmingWhitespaceAndNewlines(text)),
            decoded.empty() ? std::nullopt : decoded.front().language};
}

} // namespace tarvish
