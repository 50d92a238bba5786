#pragma once

#include "TarvishCore/ASR/SherpaRecognizer.h"
#include "TarvishCore/ASR/SpeechSegments.h"
#include "TarvishCore/ASR/Transcript.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvish {

// The optional second (English) recognizer: a Whisper model run by sherpa-onnx's offline Whisper
// from an encoder, a decoder and a token table in one folder. Loading and transcribing are
// asynchronous: transcriptions are decoded one after another on the recognizer's own thread, which its
// destruction ends after the window being decoded. The runtime decodes at most about 30 seconds at once,
// so longer recordings are cut into windows.
class WhisperRecognizer {
public:
    // The files of the model folder.
    static constexpr const char* encoderFile = "turbo-encoder.int8.onnx";
    static constexpr const char* decoderFile = "turbo-decoder.int8.onnx";
    static constexpr const char* tokensFile = "turbo-tokens.txt";

    // Loads the model on a background thread; the future holds the recognizer or its ASRError.
    static std::shared_future<std::shared_ptr<WhisperRecognizer>> load(std::filesystem::path modelFolder,
                                                                       std::optional<std::filesystem::path> vadModel);

    const std::string& engine() const { return engine_; }
    // Mono samples at 16,000 Hz; the transcript arrives on the future. Once `abandon` is stopped the
    // decode ends at the next window, or before its first when it has not started, and the future holds
    // a std::runtime_error: the decodes after it need not wait for the rest.
    virtual std::shared_future<Transcript> transcribe(std::vector<float> samples, std::stop_token abandon = {}) const;

    // The windows decoded for `samples`, each at most 28 seconds long: with a voice-activity model only
    // its speech segments (none for silence or noise), else the whole audio.
    std::vector<std::vector<float>> windows(std::span<const float> samples) const;
    // The window texts joined with one blank and trimmed, with the first window's language.
    static SherpaRecognizer::Result combine(const std::vector<SherpaRecognizer::Result>& decoded);

    // Blocking; load() is the way to make one. Throws ASRError.
    WhisperRecognizer(const std::filesystem::path& modelFolder, const std::optional<std::filesystem::path>& vadModel);
    virtual ~WhisperRecognizer();
    WhisperRecognizer(const WhisperRecognizer&) = delete;
    WhisperRecognizer& operator=(const WhisperRecognizer&) = delete;

protected:
    // One window, decoded by the runtime; on the decode queue.
    virtual SherpaRecognizer::Result decode(std::span<const float> window) const;

private:
    Transcript transcribeNow(std::span<const float> samples, const std::stop_token& abandon) const;

    std::string engine_ = "whisper";
    std::optional<SherpaRecognizer> recognizer_;
    std::unique_ptr<SpeechSegments::Segmenter> segmenter_; // with a voice-activity model
    std::atomic<bool> closing_ = false;
    // Last, so that it ends before what its decodes use. sherpa-onnx rewrites its decoder's options on
    // every decode, so decodes on one handle must not overlap: one queue runs them all.
    mutable SerialQueue decodes_{"corvane.whisper"};
};

} // namespace tarvish
