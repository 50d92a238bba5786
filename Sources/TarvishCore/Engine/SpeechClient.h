#pragma once

#include "TarvishCore/ASR/Transcript.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The requests a dictation sends to the speech helper: the engine client's face towards the
// dictation controller, so that the controller's scenarios run against a scripted stand-in.
class SpeechClient {
public:
    struct Transcription {
        Transcript primary;
        std::optional<Transcript> secondary;
        std::optional<VoiceIsolation::Decision> isolation;
    };
    // A result or the failure that took its place.
    template <typename Value>
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr failure;
        // The value; rethrows the failure.
        const Value& get() const {
            if (failure) std::rethrow_exception(failure);
            return *value;
        }
    };
    // A stage of the helper's work: "asr", "voice" and "reasr" as isolation moves on, `removed` saying
    // whether other speech was cut out; "part" as recognition moves through the recording, `recognized`
    // seconds of `total`.
    struct Progress {
        std::string stage;
        bool removed = false;
        double recognized = 0;
        double total = 0;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    virtual ~SpeechClient() = default;

    virtual bool isRunning() const = 0;
    // Fire and forget: the helper loads its models.
    virtual void warmUp(bool whisper, bool isolate) = 0;
    // `device` set means isolation against its voice profile, prepared by the isolation session
    // `session` when given; `progress` receives the helper's stages off the main thread.
    // The recording is shared, not copied: the caller keeps it (for the history, a retry, the
    // recovery) while the helper is sent it, so that a long one is held once.
    using Recording = std::shared_ptr<const std::vector<float>>;
    virtual void transcribe(Recording samples, bool whisper, double whisperGrace, std::optional<std::string> device,
                            std::optional<std::string> session, ProgressHandler progress,
                            std::function<void(Outcome<Transcription>)> completion) = 0;
    // For a caller that hands its recording over.
    void transcribe(std::vector<float> samples, bool whisper, double whisperGrace, std::optional<std::string> device,
                    std::optional<std::string> session, ProgressHandler progress,
                    std::function<void(Outcome<Transcription>)> completion) {
        transcribe(std::make_shared<const std::vector<float>>(std::move(samples)), whisper, whisperGrace,
                   std::move(device), std::move(session), std::move(progress), std::move(completion));
    }
    // Fire and forget; no request at all for an empty chunk.
    virtual void isolationStart(std::string session, std::string device) = 0;
    virtual void isolationFeed(std::string session, std::vector<float> samples) = 0;
    virtual void isolationCancel(std::string session) = 0;
};

} // namespace tarvish
