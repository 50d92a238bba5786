#pragma once

#include "TarvishCore/Isolation/IsolationSession.h"
#include "TarvishCore/Isolation/ORTSession.h"
#include "TarvishCore/Isolation/SpanFeatures.h"
#include "TarvishCore/Isolation/VoiceIsolationThresholds.h"
#include "TarvishCore/Isolation/VoiceIsolator.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Isolation/VoiceProfile.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

// The model sessions of one isolation model folder and what is done with them directly: the two
// speaker embeddings, voice activity and enrolment. Shared by the engine's requests and the isolation
// sessions' queues; every session serialises its own runs, the lazily made ones are made under a lock.
class IsolationModels {
public:
    using Segment = std::pair<std::int64_t, std::int64_t>; // [start, end) in samples

    // The state of one voice-activity pass over 512-sample chunks.
    struct VADState {
        float peak = 1e-6f;        // scales the audio of a whole-buffer pass
        bool causal = false;       // scaled by `running` instead of `peak`
        float running = 1e-6f;     // running peak of a causal pass
        // Recurrent state of a model with inputs x, h and c.
        std::vector<float> h = std::vector<float>(128, 0.0f);
        std::vector<float> c = std::vector<float>(128, 0.0f);
        // Recurrent state and the previous chunk's last samples, of a model with inputs input, state and sr.
        std::vector<float> combined = std::vector<float>(256, 0.0f);
        std::vector<float> context = std::vector<float>(64, 0.0f);
        std::vector<Segment> segs; // closed speech segments, multiples of 512
        std::optional<std::int64_t> start; // chunk where the open segment began
        std::int64_t silence = 0;  // consecutive quiet chunks inside the open segment
        std::int64_t chunks = 0;   // chunks processed

        static VADState makeCausal();
        // Counts one chunk of speech probability `p`: `on` opens a segment, a chunk below `off` is
        // quiet, `minSilence` seconds of quiet close it, kept from `minSpeech` seconds on.
        void advance(float p, float on, float off, double minSilence, double minSpeech);
        // The closed segments, and the open one when it already spans `minSpeech` seconds.
        std::vector<Segment> segments(double minSpeech) const;
    };

    // Opens the models of `options.folder`: the CAM++ embedder and the voice-activity model at once, the
    // speaker encoder on first use, and the ONNX extraction network unless the native one is chosen.
    // Throws IsolationError::modelsMissing or ORTSession::ORTError.
    explicit IsolationModels(const VoiceIsolator::Options& options);

    // "eigen-cpu" for the native extraction network, "onnx-cpu" once it failed or when it is not used.
    std::string extractionBackend() const;
    // The native network's weights, when that route was chosen.
    const std::optional<std::filesystem::path>& nativeWeights() const { return nativeWeights_; }

    // Unit-length CAM++ embedding of the samples as given.
    std::vector<float> camEmbedding(std::span<const float> samples);
    // Speaker-encoder embedding, not normalised.
    std::vector<float> speakerEmbedding(std::span<const float> samples);
    // The values divided by their Euclidean length (plus 1e-9); nothing for nothing.
    static std::vector<float> normalized(std::vector<float> values);

    // One model step over 512 samples already scaled: the speech probability; advances the recurrent state.
    float vadStep(std::span<const float> chunk, VADState& state);
    // Speech segments of the whole buffer, scaled by its peak. `on` opens a segment, a chunk below `off`
    // is quiet; `minSilence` seconds of quiet close it, and it is kept from `minSpeech` seconds on.
    std::vector<Segment> vad(std::span<const float> samples, float on, float off, double minSilence,
                             double minSpeech);

    // One chunk of a causal pass: scaled by the running peak, stepped and counted with the precheck's
    // rules (0.5 on, 0.35 off, 0.25 s of silence, 0.3 s of speech).
    void causalStep(std::span<const float> chunk, VADState& state);
    // The speech segments of a causal pass over the whole buffer.
    std::vector<Segment> causalVAD(std::span<const float> samples);

    // A voice print from the joined recordings. Throws IsolationError::enrollmentTooShort.
    VoiceProfile enroll(const std::vector<std::vector<float>>& recordings);

    // One dictation's learning clip, or nothing when it holds too little speech.
    std::optional<LearningClip> learningClip(std::span<const float> recording);

    // The CPU extraction session, opened on first need under its lock.
    ORTSession& extractionSession();

    const VoiceIsolation::Thresholds& thresholds() const { return thresholds_; }

    // One span: the profile's voice extracted at peak 1, scaled back and fitted by least squares, then
    // the residual measured.
    SpanFeatures spanFeatures(std::span<const float> span, const VoiceProfile& profile);
    // One run of the extraction network conditioned on `ps4`; any length (the caller fits it).
    std::vector<float> runExtract(std::span<const float> samples, const std::vector<float>& ps4);
    // The residual windows of recording[start, end) minus `extracted` (at least end - start samples).
    SpanFeatures residualFeatures(std::span<const float> recording, std::int64_t start, std::int64_t end,
                                  std::vector<float> extracted, const VoiceProfile& profile);

    // The decision: compare 1.5 s windows with the voice print, plan spans around doubtful ones, and
    // replace the spans whose residual holds enough of other voices by the extracted voice.
    struct MixtureWindow {
        std::int64_t start = 0;
        std::vector<float> embedding; // CAM++, unit length
        float similarity = 0;         // to the voice print
    };
    struct LongResult {
        std::vector<float> audio;
        VoiceIsolation::Decision decision;
        std::vector<IsolationSession::Span> spans; // every planned span, in plan order
    };
    // Features of a span computed earlier on exactly that span of the same recording, or nothing.
    using CachedSpan = std::function<std::optional<SpanFeatures>(std::int64_t start, std::int64_t end)>;

    // The span-planned route for every non-empty recording, the whole-recording route otherwise.
    VoiceIsolator::Processed process(std::span<const float> recording, const VoiceProfile& profile);
    // `mixture` and `counted`, when given, describe the recording's causal speech windows in order.
    LongResult processLong(std::span<const float> recording, const VoiceProfile& profile,
                           std::optional<std::vector<MixtureWindow>> mixture = std::nullopt,
                           std::optional<std::vector<bool>> counted = std::nullopt,
                           const CachedSpan& cachedSpan = nullptr);
    VoiceIsolator::Processed processWhole(std::span<const float> recording, const VoiceProfile& profile);

    MixtureWindow mixtureWindow(std::span<const float> recording, std::int64_t start, const VoiceProfile& profile);
    // The speech flag of each window start.
    std::vector<bool> precheckWindows(std::span<const float> recording, const std::vector<std::int64_t>& starts);
    // A window's similarity, or 1 when it is not counted or the user's voice elsewhere in the recording
    // (within `context` samples; all of it when absent) vouches for it.
    std::vector<float> preSimilarities(const std::vector<MixtureWindow>& mixture, const std::vector<bool>& counted,
                                       const VoiceProfile& profile, std::optional<std::int64_t> context) const;

private:
    // The two interfaces a voice-activity model comes with, told apart by its input names.
    enum class VADInterface {
        hiddenAndCell,  // x [1,512], h and c [2,1,64] -> prob, new_h, new_c
        stateAndRate,   // input [1,64+512], state [2,1,128], sr -> output, stateN
    };

    VoiceIsolation::Thresholds thresholds_;
    VoiceIsolator::Options options_;
    std::filesystem::path folder_;
    std::unique_ptr<ORTSession> cam_;
    std::unique_ptr<ORTSession> vadModel_;
    VADInterface vadInterface_ = VADInterface::hiddenAndCell;
    std::optional<std::filesystem::path> nativeWeights_;
    std::atomic<bool> nativeFailed_{false};
    bool nativeAnnounced_ = false; // under nativeLock_
    std::mutex nativeLock_; // serialises native extractions and guards nativeFailed_ changes
    std::mutex spkLock_;
    std::unique_ptr<ORTSession> spk_;
    std::mutex extLock_;
    std::unique_ptr<ORTSession> ext_;
};

} // namespace tarvish
