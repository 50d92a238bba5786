#pragma once

#include "TarvishCore/Isolation/VoiceIsolationDecision.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvish {

// Voice isolation prepared while the user is still speaking: the recorded audio is appended in chunks
// and analysed in the background, so that finishing the whole recording only does the remaining work.
// One session per dictation, bound to one isolator and one voice profile (VoiceIsolator::makeSession).
class IsolationSession {
public:
    // The outcome of one planned span of the recording, in samples.
    struct Span {
        std::int64_t start = 0;
        std::int64_t end = 0;
        VoiceIsolation::Decision::Stage stage = VoiceIsolation::Decision::Stage::skipped;
        float otherSeconds = 0;
        bool operator==(const Span&) const = default;
    };

    struct Result {
        std::vector<float> audio; // to recognise: cleaned, or the recording unchanged
        VoiceIsolation::Decision decision;
        std::vector<Span> spans;
    };

    struct Stats {
        std::int64_t planned = 0; // spans planned by the last finish
        std::int64_t ready = 0;   // of them, those ready before the recording stopped
        bool operator==(const Stats&) const = default;
    };

    virtual ~IsolationSession() = default;

    // Adds recorded samples and schedules their analysis; returns at once. An empty chunk is ignored.
    virtual void append(std::span<const float> chunk) = 0;
    // Stops the session and isolates `recording`, reusing the prepared work. Nothing when the recording
    // is not exactly the audio appended so far. Throws the error of a model run.
    virtual std::optional<Result> finish(std::span<const float> recording) = 0;
    // Stops the session and drops the audio received so far.
    virtual void cancel() = 0;
    virtual Stats finishStats() const = 0;
};

} // namespace tarvish
