/*
 * Does the arithmetic around the isolation models on sample positions and embeddings, holding no
 * state between calls. Starts of doubtful windows are padded and merged into spans, then split
 * into pieces short enough to extract; covered measures how much of a piece's residual passes both
 * limits, and replaceSpan blends an extracted piece into the output. Positions are samples at 16
 * kHz, and spans are half-open.
 */
#include "TarvishCore/Isolation/IsolationPlanning.h"

#include "TarvishCore/Isolation/IsolationModels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarvish::IsolationPlanning {
namespace {

// 1.5 s at 16 kHz, the length of every window whose start is passed in here.
constexpr std::int64_t windowLength = 24000;

std::int64_t samplesOf(float seconds) { return static_cast<std::int64_t>(seconds * VoiceIsolation::sampleRate); }

} // namespace

float similarity(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += a[i] * b[i];
    return sum;
}

float lowestSimilarity(const std::vector<float>& similarities) {
    std::optional<float> least;
    for (float value : similarities)
        if (!std::isnan(value) && (!least || value < *least)) least = value;
    return least.value_or(1.0f);
}

std::optional<std::vector<float>> ownReference(const std::vector<EmbeddedWindow>& windows) {
    if (windows.empty()) return std::nullopt;
    std::vector<std::size_t> order(windows.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, best match first, so the embeddings are not moved; among equal similarities
    // the earlier window wins.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return windows[a].similarity > windows[b].similarity; });
    // Half is rounded down: 5 windows use the best 2, while 2 or 3 use only the best one. The
    // single window is a case of its own because 1 / 2 would leave nothing to average.
    const std::size_t k = windows.size() == 1 ? 1 : windows.size() / 2;
    std::vector<float> sum(windows[order[0]].embedding.size(), 0.0f);
    for (std::size_t i = 0; i < k; ++i) {
        const auto& embedding = windows[order[i]].embedding;
        for (std::size_t j = 0; j < sum.size() && j < embedding.size(); ++j) sum[j] += embedding[j];
    }
    for (float& value : sum) value /= static_cast<float>(k);
    return IsolationModels::normalized(std::move(sum));
}

std::vector<bool> precheckCounted(const std::vector<std::int64_t>& starts, const std::vector<Span>& speech,
                                  float preShare) {
    std::vector<bool> flags;
    flags.reserve(starts.size());
    for (std::int64_t s : starts) {
        std::int64_t voiced = 0;
        // Adds the overlap of the window with each segment, so the segments must not overlap one
        // another or speech would count twice. A window at 0 with speech [12000, 20000) has 8000 /
        // 24000, a share of about 0.33.
        for (const auto& [from, to] : speech) voiced += std::max<std::int64_t>(0, std::min(s + windowLength, to) - std::max(from, s));
        flags.push_back(preShare <= 0 || preShare <= static_cast<float>(voiced) / windowLength);
    }
    return flags;
}

std::vector<Span> splitSpan(Span span, std::int64_t spanMax) {
    const std::int64_t length = span.second - span.first;
    std::vector<Span> parts;
    if (length <= 0 || spanMax <= 0) return parts;
    // Rounded up, so no part exceeds `spanMax`. Multiplying before dividing makes neighbours share
    // their boundary: length 10 with a maximum of 4 gives 3 parts, cut at 0, 3, 6 and 10.
    const std::int64_t k = (length + spanMax - 1) / spanMax;
    for (std::int64_t i = 0; i < k; ++i)
        parts.emplace_back(span.first + length * i / k, span.first + length * (i + 1) / k);
    return parts;
}

std::vector<Span> mergedSpans(const std::vector<std::int64_t>& lowStarts, std::int64_t count,
                              const VoiceIsolation::Thresholds& thresholds) {
    const std::int64_t prePad = samplesOf(thresholds.spanPadSeconds);
    const std::int64_t postPad = samplesOf(thresholds.spanPostPadSeconds.value_or(thresholds.spanPadSeconds));
    std::vector<Span> spans;
    std::int64_t runningEnd = 0;
    // The starts must be ascending, since each window is compared only with the spans before it.
    for (std::int64_t s : lowStarts) {
        const std::int64_t lo = std::max<std::int64_t>(0, s - prePad);
        const std::int64_t hi = std::min(s + windowLength + postPad, count);
        if (!spans.empty() && lo <= runningEnd)
            spans.back().second = std::max(spans.back().second, hi);
        else
            spans.emplace_back(lo, hi);
        // Merging is judged with the front pad on both sides, while the span itself ends after the
        // back pad. With pads of 8000 and 4000, windows at 0 and 38000 merge because 30000 lies
        // within 32000, although the first span ended at 28000; the result is [0, 66000) in a long
        // enough recording.
        runningEnd = std::max(runningEnd, std::min(s + windowLength + prePad, count));
    }
    return spans;
}

namespace {

std::vector<Span> plan(const std::vector<std::int64_t>& lowStarts, std::int64_t count,
                       const VoiceIsolation::Thresholds& thresholds, bool closedOnly) {
    std::vector<Span> pieces;
    for (const Span& span : mergedSpans(lowStarts, count, thresholds)) {
        // Dropped whole before splitting, because a later window could lengthen the span and so
        // move all its cuts.
        if (closedOnly && span.second >= count) continue;
        for (const Span& part : splitSpan(span, samplesOf(thresholds.spanMaxSeconds))) pieces.push_back(part);
    }
    return pieces;
}

} // namespace

std::vector<Span> planSpans(const std::vector<std::int64_t>& lowStarts, std::int64_t count,
                            const VoiceIsolation::Thresholds& thresholds) {
    return plan(lowStarts, count, thresholds, false);
}

std::vector<Span> planClosedSpans(const std::vector<std::int64_t>& lowStarts, std::int64_t count,
                                  const VoiceIsolation::Thresholds& thresholds) {
    return plan(lowStarts, count, thresholds, true);
}

float covered(std::vector<ResidualWindow> windows, float residualBelow, float ownBelow) {
    std::vector<Span> kept;
    for (const auto& window : windows)
        if (window.residual < residualBelow && window.own < ownBelow) kept.emplace_back(window.start, window.end);
    if (kept.empty()) return 0;
    // Sorting by start lets one pass join overlapping or touching windows. [0, 24000) and [12000,
    // 36000) count as 36000 samples, 2.25 s, not 3 s.
    std::sort(kept.begin(), kept.end());
    std::int64_t total = 0;
    Span current = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].first <= current.second) {
            current.second = std::max(current.second, kept[i].second);
        } else {
            total += current.second - current.first;
            current = kept[i];
        }
    }
    total += current.second - current.first;
    return static_cast<float>(total) / VoiceIsolation::sampleRate;
}

void replaceSpan(std::vector<float>& output, std::span<const float> mix, Span span, std::span<const float> extracted,
                 float crossfadeSeconds) {
    const auto [a, b] = span;
    const auto n = static_cast<std::int64_t>(output.size());
    // The whole span is copied first and its edges are then blended from `mix`, so `mix` must not
    // be a view of `output`. `extracted` must hold at least b - a samples.
    std::copy_n(extracted.begin(), b - a, output.begin() + a);
    // At most half the span, so the two fades never overlap.
    const std::int64_t f = std::min((b - a) / 2, samplesOf(crossfadeSeconds));
    if (f < 1) return;
    const auto at = [](auto& values, std::int64_t i) -> decltype(auto) { return values[static_cast<std::size_t>(i)]; };
    for (std::int64_t j = 0; j < f; ++j) {
        if (a > 0) {
            // The weights leave out 0 and 1: with f = 3 the extracted voice enters at 0.25, 0.5
            // and 0.75, and leaves at 0.75, 0.5 and 0.25.
            const float w = static_cast<float>(j + 1) / static_cast<float>(f + 1);
            at(output, a + j) = (1 - w) * at(mix, a + j) + w * at(extracted, j);
        }
        if (b < n) {
            const float v = static_cast<float>(f - j) / static_cast<float>(f + 1);
            at(output, b - f + j) = v * at(extracted, (b - a) - f + j) + (1 - v) * at(mix, b - f + j);
        }
    }
}

std::string planLine(const std::vector<Span>& plan) {
    std::string line = "processLong: plan [";
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (i > 0) line += ", ";
        // 1600 samples are a tenth of a second; the division drops the remainder, so 150000 prints
        // as 93.
        line += '"' + std::to_string(plan[i].first / 1600) + "-" + std::to_string(plan[i].second / 1600) + '"';
    }
    return line + "] (deciseconds)\n";
}

} // namespace tarvish::IsolationPlanning
