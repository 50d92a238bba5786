#pragma once

#include "TarvishCore/Isolation/IsolationSession.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Isolation/VoiceProfile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvish {

// The voice-isolation models of one model folder, held by the engine's model host. A request and the
// background work of an isolation session may use it at the same time: it serialises its own model runs.
// All audio is mono 32-bit float at 16,000 Hz.
class VoiceIsolator {
public:
    // What the model host opens the isolator with.
    struct Options {
        std::filesystem::path folder;            // the isolation model folder
        std::optional<std::filesystem::path> vad; // the voice-activity model; the folder's own when absent
        int threads = 2;                          // of each model session
        bool allowNativeExtraction = true;        // the extraction network may run natively instead of in ONNX
        bool externalWeights = true;              // model sessions read large weights in place
        bool prepack = true;                      // weights are pre-packed

        bool operator==(const Options&) const = default;
    };

    // Opens the models of `options.folder`. Throws IsolationError::modelsMissing when a required model
    // file does not exist, otherwise the error of opening a model session.
    static std::shared_ptr<VoiceIsolator> open(const Options& options);

    struct Processed {
        std::vector<float> audio; // the recording with other speakers' speech replaced, or unchanged
        VoiceIsolation::Decision decision;
    };

    virtual ~VoiceIsolator() = default;

    // The extraction network in use, for the log.
    virtual std::string extractionBackend() const = 0;
    // A voice profile from the joined recordings: version 1, both embeddings of 192 values, no device
    // fields. Throws IsolationError::enrollmentTooShort, or the error of a model run.
    virtual VoiceProfile enroll(const std::vector<std::vector<float>>& recordings) = 0;
    // One dictation's learning clip, or nothing when it holds too little speech. Throws the error of a
    // model run.
    virtual std::optional<LearningClip> learningClip(std::span<const float> recording) = 0;
    // Isolates the profile's speaker in the recording. Throws the error of a model run.
    virtual Processed process(std::span<const float> recording, const VoiceProfile& profile) = 0;
    // A session over this isolator and `profile`; it does no work until audio is appended.
    virtual std::unique_ptr<IsolationSession> makeSession(const VoiceProfile& profile) = 0;

    // Speech windows: the recording cut into 10 ms frames of 160 samples, a window counting as speech
    // when enough of its frames are louder than a level taken from the loud end of the frames' loudness.

    // The RMS of each frame k in [firstFrame, endFrame), over samples [k * 160 - offset, +160). The caller
    // keeps the frames inside `samples`.
    static std::vector<float> frameEnergies(std::span<const float> samples, std::int64_t firstFrame,
                                            std::int64_t endFrame, std::int64_t offset);
    // The p-th percentile of `values`, interpolated between neighbours; 0 for no values.
    static float percentile(std::vector<float> values, float p);
    // Starts of the `win`-second windows, every `hop` seconds, in which more than `need` of the frames
    // are louder than `rel` times the 90th percentile of all frames.
    static std::vector<std::int64_t> speechWindowStarts(std::span<const float> samples, double win, double hop,
                                                        float rel, float need);
    struct SpeechWindow {
        std::int64_t start = 0;
        std::vector<float> samples;
    };
    // The windows of speechWindowStarts with their samples; a recording shorter than a window but at
    // least 0.8 s long is one window.
    static std::vector<SpeechWindow> speechWindows(std::span<const float> samples, double win, double hop,
                                                   float rel, float need);
    // Starts of the 1.5 s windows, every 0.5 s, that are speech against the loudness of the `history`
    // seconds before each window's end: a window's verdict never depends on later audio.
    static std::vector<std::int64_t> speechWindowStartsCausal(std::span<const float> samples, double history);
};

} // namespace tarvish
