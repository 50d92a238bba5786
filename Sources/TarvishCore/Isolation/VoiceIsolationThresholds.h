#pragma once

#include <optional>

namespace tarvish::VoiceIsolation {

// All isolation audio is mono 32-bit float at this rate; seconds become samples by multiplying by it.
inline constexpr int sampleRate = 16000;

// The tunables of the isolation decision. The isolator makes one with the defaults and never changes it.
struct Thresholds {
    float pre = 0.4f;           // a precheck window below it is a low window
    float segSim = 0.25f;       // a residual window below it may be another voice
    float ownSim = 0.4f;        // ...if it is also below this against the own-voice reference
    float otherSeconds = 2.0f;  // seconds of other voices a span must hold to be replaced
    float maxSeconds = 60.0f;   // recordings longer than this use otherSecondsLong
    float spanSeconds = 0.0f;   // recordings longer than this take the span-planned route
    float preShare = 0.5f;      // least speech share of a counted precheck window; 0 or less counts all
    bool preVAD = true;         // precheck speech from the voice-activity model, not the energy gate
    bool preVADCausal = true;   // the voice-activity model sees audio scaled by a running peak
    float preOwn = 0.5f;        // a low window this close to the own-voice reference is lifted to 1
    float preOwnGate = 0.45f;   // the own-voice reference counts only this close to the voice print
    float chunkSeconds = 0.0f;  // chunk length of chunk mode; 0 keeps it off
    float chunkLeft = 2.0f;     // chunk mode: context before a chunk
    float chunkRight = 0.5f;    // chunk mode: context after a chunk
    float tailSeconds = 3.0f;   // chunk mode
    bool chunkAhead = true;     // chunk mode
    float spanPadSeconds = 8.0f;                   // padding before a low window in span planning
    std::optional<float> spanPostPadSeconds;       // padding after it; absent: spanPadSeconds
    float spanMaxSeconds = 45.0f;                  // longer spans are split into equal parts
    float otherSecondsLong = 2.5f;                 // otherSeconds of recordings longer than maxSeconds
    float crossfadeSeconds = 0.02f;                // linear crossfades at the edges of a replaced span
    double historySeconds = 60.0;                  // frame-energy history of the causal speech gate
    float ownContextSeconds = 30.0f;               // seconds each side searched for the own-voice reference
    float shareMin = 0.0f;                         // residual windows with a smaller energy share are ignored

    bool operator==(const Thresholds&) const = default;
};

} // namespace tarvish::VoiceIsolation
