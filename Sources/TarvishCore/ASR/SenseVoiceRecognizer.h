#pragma once

#include "TarvishCore/ASR/SherpaRecognizer.h"
#include "TarvishCore/ASR/SpeechRecognizer.h"
#include "TarvishCore/ASR/SpeechSegments.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvish {

// The primary recognizer: the multilingual SenseVoice model run by sherpa-onnx's offline recognizer.
// Recordings longer than 25 seconds are cut into speech segments by the voice-activity model first.
// Every use of the model is serialised by one lock, so it may be called from any thread.
class SenseVoiceRecognizer final : public SpeechRecognizer {
public:
    // `model` is the model file's name inside `modelDir` ("model.int8.onnx" or its mapped graph); the
    // token table is "tokens.txt" beside it. A missing or unusable `vadModel` only means that long
    // audio is not split. Throws ASRError.
    SenseVoiceRecognizer(const std::filesystem::path& modelDir, const std::optional<std::filesystem::path>& vadModel,
                         int threads, const std::string& model);

    const std::string& engine() const override { return engine_; }
    // Reports no error: whatever fails inside gives empty text.
    Transcript transcribe(std::span<const float> samples, int sampleRate) override;
    // Told the position in samples up to which the recording has been recognised, after each segment.
    using Reached = std::function<void(std::size_t position)>;
    // A long recording is decoded one segment at a time, so that beside the recording only one segment's
    // samples are held; audio in which no speech was found goes in windows of at most 25 seconds.
    Transcript transcribe(std::span<const float> samples, int sampleRate, const Reached& reached);

    const std::optional<std::filesystem::path>& vadModelPath() const { return vadModelPath_; }

    // Whether audio of this length is decoded as its speech segments rather than whole: when it is
    // longer than 25 seconds and a voice-activity model is present.
    bool splits(std::size_t sampleCount, int sampleRate) const;
    // The non-empty texts joined, and the language of the first segment that reported one.
    static SherpaRecognizer::Result combine(const std::vector<SherpaRecognizer::Result>& decoded);
    // Joins texts, with one blank only between two letters of alphabetic scripts below U+2E80, so that
    // Latin words stay apart while Chinese, Japanese and Korean text, digits and punctuation run on.
    static std::string join(const std::vector<std::string>& texts);

private:
    std::string engine_ = "sensevoice";
    std::optional<SherpaRecognizer> recognizer_;
    std::optional<std::filesystem::path> vadModelPath_;
    std::unique_ptr<SpeechSegments::Segmenter> segmenter_; // with a voice-activity model
    std::mutex lock_;
};

} // namespace tarvish
