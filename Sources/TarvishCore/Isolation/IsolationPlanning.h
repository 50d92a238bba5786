#pragma once

#include "TarvishCore/Isolation/VoiceIsolationThresholds.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The model-free steps of the isolation decision: the user's own-voice reference, speech flags of
// windows, the plan of spans around doubtful windows, the seconds of other voices in a span's residual
// and the crossfaded replacement of a span.
namespace tarvish::IsolationPlanning {

using Span = std::pair<std::int64_t, std::int64_t>; // [start, end) in samples

struct EmbeddedWindow {
    std::vector<float> embedding;
    float similarity = 0; // to the voice print
};

struct ResidualWindow {
    std::int64_t start = 0;
    std::int64_t end = 0;
    float residual = 0;
    float own = 1;
};

// The unit-length mean of the better-matching half of the windows' embeddings (the best one alone for a
// single window); nothing for no windows.
std::optional<std::vector<float>> ownReference(const std::vector<EmbeddedWindow>& windows);
// The dot product over the shorter length.
float similarity(const std::vector<float>& a, const std::vector<float>& b);
// The lowest of the similarities, 1 when there are none. A similarity that is not a number is not
// low, so it never makes a recording or a span look for another voice.
float lowestSimilarity(const std::vector<float>& similarities);
// Speech flag of each 1.5 s window start: at least `preShare` of it lies in the segments.
std::vector<bool> precheckCounted(const std::vector<std::int64_t>& starts, const std::vector<Span>& speech,
                                  float preShare);
// Equal consecutive parts of at most `spanMax` samples that tile the span; none for an empty span.
std::vector<Span> splitSpan(Span span, std::int64_t spanMax);
// The spans padded around each low window's start and merged where they overlap, for a recording of
// `count` samples; a span clamped to `count` ends there.
std::vector<Span> mergedSpans(const std::vector<std::int64_t>& lowStarts, std::int64_t count,
                              const VoiceIsolation::Thresholds& thresholds);
// The merged spans, each split to the longest span.
std::vector<Span> planSpans(const std::vector<std::int64_t>& lowStarts, std::int64_t count,
                            const VoiceIsolation::Thresholds& thresholds);
// The same for a recording that is still growing: only the merged spans that end before `count` (the
// others, and where they are split, can still change).
std::vector<Span> planClosedSpans(const std::vector<std::int64_t>& lowStarts, std::int64_t count,
                                  const VoiceIsolation::Thresholds& thresholds);
// Seconds covered by the union of the windows whose residual and own similarity are both below the limits.
float covered(std::vector<ResidualWindow> windows, float residualBelow, float ownBelow);
// Copies `extracted` (end - start samples) over output[start, end), with linear crossfades against
// `mix` at the edges that are not the recording's ends.
void replaceSpan(std::vector<float>& output, std::span<const float> mix, Span span, std::span<const float> extracted,
                 float crossfadeSeconds);
// The debug line of a plan: tenths of a second, e.g. processLong: plan ["0-93", "93-187"] (deciseconds).
std::string planLine(const std::vector<Span>& plan);

} // namespace tarvish::IsolationPlanning
