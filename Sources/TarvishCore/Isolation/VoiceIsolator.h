#pragma once

#include "TarvishCore/Isolation/IsolationSession.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Isolation/VoiceProfile.h"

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
};

} // namespace tarvish
