#pragma once

#include "TarvishCore/ASR/SherpaRecognizer.h"
#include "TarvishCore/ASR/SpeechSegments.h"
#include "TarvishCore/ASR/Transcript.h"

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvish {

// The optional second (English) recognizer: a Whisper model run by sherpa-onnx's offline Whisper
// from an encoder, a decoder and a token table in one folder. Loading and transcribing are
// asynchronous. The runtime decodes at most about 30 seconds at once, so longer recordings are cut into
// windows, by voice activity when a voice-activity model is given.
class WhisperRecognizer : public std::enable_shared_from_this<WhisperRecognizer> {
public:
    // The files of the model folder.
    static constexpr const char* encoderFile = "turbo-encoder.int8.onnx";
    static constexpr const char* decoderFile = "turbo-decoder.int8.onnx";
    static constexpr const char* tokensFile = "turbo-tokens.txt";

    // Loads the model on a background thread; the future holds the recognizer or its ASRError.
    static std::shared_future<std::shared_ptr<WhisperRecognizer>> load(std::filesystem::path modelFolder,
                                                                       std::optional<std::filesystem::path> vadModel);

    const std::string& engine() const { return engine_; }
    // Mono samples at 16,000 Hz; the transcript arrives on the future.
    std::shared_future<Transcript> transcribe(std::vector<float> samples) const;

    // The windows decoded for `samples`: speech segments when the audio is too long for one window and
    // a voice-activity model is present, each window at most 28 seconds long.
    std::vector<std::vector<float>> windows(std::span<const float> samples) const;
    // The window texts joined with one blank and trimmed, with the first window's language.
    static SherpaRecognizer::Result combine(const std::vector<SherpaRecognizer::Result>& decoded);

    // Blocking; load() is the way to make one. Throws ASRError.
    WhisperRecognizer(const std::filesystem::path& modelFolder, const std::optional<std::filesystem::path>& vadModel);

private:
    Transcript transcribeNow(std::span<const float> samples) const;

    std::string engine_ = "whisper";
    std::optional<SherpaRecognizer> recognizer_;
    std::optional<std::filesystem::path> vadModelPath_;
    std::unique_ptr<SpeechSegments::Segmenter> segmenter_; // with a voice-activity model
    // sherpa-onnx rewrites its decoder's options on every decode, so decodes on one handle must not overlap.
    mutable std::mutex decodeLock_;
};

} // namespace tarvish
