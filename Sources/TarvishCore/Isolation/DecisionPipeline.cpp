/*
 * Decides whether a recording holds enough of another voice to be worth replacing, and returns it
 * either unchanged or with extracted audio. A cheap precheck compares the voice embeddings of
 * speech windows with the profile, and if no window that counts falls below the `pre` threshold,
 * the costly span features are not computed. Otherwise the residual windows of those features are
 * judged, and extracted audio is used only where the covered amount reaches a limit. Long
 * recordings go through this span by span, shorter ones as a whole. Throughout, a similarity of 1
 * stands for the user's own voice.
 */
#include "TarvishCore/Isolation/IsolationModels.h"
#include "TarvishCore/Isolation/IsolationPlanning.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvish {
namespace {

using Stage = VoiceIsolation::Decision::Stage;
using Clock = std::chrono::steady_clock;
constexpr std::int64_t windowLength = 24000;

std::int64_t samplesOf(float seconds) { return static_cast<std::int64_t>(seconds * VoiceIsolation::sampleRate); }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The start value of 1 is also the result for no windows, so a recording without speech windows
// reads as the user's own.
float minSimilarityOf(const std::vector<IsolationModels::MixtureWindow>& windows) {
    float least = 1;
    for (const auto& window : windows) least = std::min(least, window.similarity);
    return windows.empty() ? 1.0f : least;
}

// Selects by window start alone, from `from` up to but not including `to`; a window that starts
// inside and runs past `to` is still taken whole.
std::vector<IsolationPlanning::EmbeddedWindow> embedded(const std::vector<IsolationModels::MixtureWindow>& windows,
                                                        std::int64_t from, std::int64_t to) {
    std::vector<IsolationPlanning::EmbeddedWindow> result;
    for (const auto& window : windows)
        if (window.start >= from && window.start < to) result.push_back({window.embedding, window.similarity});
    return result;
}

// Residual windows with their own similarity against the reference; windows whose energy share is under
// `shareMin` (a share that is not a number included) count as the user's.
std::vector<IsolationPlanning::ResidualWindow> judged(const SpanFeatures& features,
                                                      const std::optional<std::vector<float>>& reference,
                                                      const VoiceIsolation::Thresholds& thresholds, bool applyShareMin) {
    std::vector<IsolationPlanning::ResidualWindow> windows;
    for (const auto& window : features.windows) {
        // Stays 1 when the residual already reaches `segSim`, or when there is no mixture
        // embedding or reference to compare.
        float own = 1;
        if (window.residual < thresholds.segSim && window.mixture && reference)
            own = IsolationPlanning::similarity(*window.mixture, *reference);
        float residual = window.residual;
        // Written as a negated `<=` because any comparison with NaN is false: `share < shareMin`
        // would let such a window through.
        if (applyShareMin && !(thresholds.shareMin <= window.share)) residual = own = 1;
        windows.push_back({window.start, window.end, residual, own});
    }
    return windows;
}

} // namespace

// The caller must pass a start with a full `windowLength` of samples after it, since `subspan`
// does not check its range.
IsolationModels::MixtureWindow IsolationModels::mixtureWindow(std::span<const float> recording, std::int64_t start,
                                                              const VoiceProfile& profile) {
    MixtureWindow window{start, camEmbedding(recording.subspan(static_cast<std::size_t>(start), windowLength)), 0};
    window.similarity = IsolationPlanning::similarity(window.embedding, profile.cam);
    return window;
}

// Returns one flag per start, in the same order; true means the window holds enough speech for its
// similarity to count.
std::vector<bool> IsolationModels::precheckWindows(std::span<const float> recording,
                                                   const std::vector<std::int64_t>& starts) {
    // A `preShare` of zero or less turns the check off, and a recording shorter than one window
    // skips it: every window then counts.
    if (thresholds_.preShare <= 0 || recording.size() < static_cast<std::size_t>(windowLength))
        return std::vector<bool>(starts.size(), true);
    if (thresholds_.preVAD) {
        const auto speech = thresholds_.preVADCausal ? causalVAD(recording) : vad(recording, 0.5f, 0.35f, 0.25, 0.3);
        return IsolationPlanning::precheckCounted(starts, speech, thresholds_.preShare);
    }
    const auto frames = static_cast<std::int64_t>(recording.size()) / 160;
    const std::vector<float> energies = VoiceIsolator::frameEnergies(recording, 0, frames, 0);
    // A tenth of the 90th percentile, but at least 1e-4 so that near silence does not pass as
    // voice: a percentile of 0.02 gives 0.002, one of 0.0005 gives 0.0001.
    const float level = std::max(0.1f * VoiceIsolator::percentile(energies, 90), 1e-4f);
    std::vector<bool> flags;
    for (std::int64_t s : starts) {
        // A start of 48000 covers frames 300 to 450; if the recording has only 400 frames, the
        // share is taken over the 100 that exist.
        const std::int64_t first = s / 160, last = std::min((s + windowLength) / 160, frames);
        std::int64_t voiced = 0;
        for (std::int64_t k = first; k < last; ++k) voiced += energies[static_cast<std::size_t>(k)] > level;
        // The divisor of at least 1 covers a window beyond the last frame: its share is 0, which
        // fails because `preShare` is above zero here.
        flags.push_back(thresholds_.preShare <=
                        static_cast<float>(voiced) / static_cast<float>(std::max<std::int64_t>(last - first, 1)));
    }
    return flags;
}

// Returns one value per mixture window, in order, so callers can index both together. With a
// `context`, a window's own-voice reference comes from neighbours starting within that many
// samples; without one, from all windows.
std::vector<float> IsolationModels::preSimilarities(const std::vector<MixtureWindow>& mixture,
                                                    const std::vector<bool>& counted, const VoiceProfile& profile,
                                                    std::optional<std::int64_t> context) const {
    // The outer optional records whether the reference was computed, the inner one whether there
    // is any, so an absent result is not computed again for each window.
    std::optional<std::optional<std::vector<float>>> wholeReference;
    std::vector<float> result;
    for (std::size_t i = 0; i < mixture.size(); ++i) {
        const MixtureWindow& window = mixture[i];
        if (i >= counted.size() || !counted[i]) {
            result.push_back(1);
            continue;
        }
        float value = window.similarity;
        // Only a window about to fail gets this second chance, for example when the user sounds
        // unlike the stored profile in this recording.
        if (thresholds_.preOwn > 0 && value < thresholds_.pre) {
            std::optional<std::vector<float>> reference;
            if (context) {
                reference = IsolationPlanning::ownReference(embedded(mixture, window.start - *context, window.start + *context));
            } else {
                if (!wholeReference)
                    wholeReference = IsolationPlanning::ownReference(embedded(mixture, INT64_MIN, INT64_MAX));
                reference = *wholeReference;
            }
            // The reference must itself resemble the profile first; otherwise another speaker's
            // windows could vouch for each other.
            if (reference && IsolationPlanning::similarity(*reference, profile.cam) >= thresholds_.preOwnGate &&
                IsolationPlanning::similarity(window.embedding, *reference) >= thresholds_.preOwn)
                value = 1;
        }
        result.push_back(value);
    }
    return result;
}

VoiceIsolator::Processed IsolationModels::process(std::span<const float> recording, const VoiceProfile& profile) {
    if (static_cast<float>(recording.size()) > thresholds_.spanSeconds * VoiceIsolation::sampleRate) {
        LongResult result = processLong(recording, profile);
        return {std::move(result.audio), result.decision};
    }
    return processWhole(recording, profile);
}

// `mixture` and `counted` may be passed in if already computed; they must belong to this recording
// and profile, with flags in window order. `cachedSpan` may likewise supply a span's features.
IsolationModels::LongResult IsolationModels::processLong(std::span<const float> recording, const VoiceProfile& profile,
                                                         std::optional<std::vector<MixtureWindow>> mixture,
                                                         std::optional<std::vector<bool>> counted,
                                                         const CachedSpan& cachedSpan) {
    const auto started = Clock::now();
    const auto n = static_cast<std::int64_t>(recording.size());
    if (!mixture) {
        mixture.emplace();
        for (std::int64_t start : VoiceIsolator::speechWindowStartsCausal(recording, thresholds_.historySeconds))
            mixture->push_back(mixtureWindow(recording, start, profile));
    }
    // Taken from the raw similarities, so the reported minimum can lie below `pre` even when the
    // precheck passes.
    const float minSimilarity = minSimilarityOf(*mixture);
    if (!counted) {
        std::vector<std::int64_t> starts;
        for (const auto& window : *mixture) starts.push_back(window.start);
        counted = precheckWindows(recording, starts);
    }
    const std::int64_t context = samplesOf(thresholds_.ownContextSeconds);
    const std::vector<float> pre = preSimilarities(*mixture, *counted, profile, context);

    LongResult result;
    // Starts as a full copy; only extracted spans are written over, so the length and all other
    // audio stay as recorded.
    result.audio.assign(recording.begin(), recording.end());
    if (IsolationPlanning::lowestSimilarity(pre) >= thresholds_.pre) {
        result.decision = {Stage::precheck, minSimilarity, 0, secondsSince(started)};
        return result;
    }
    std::vector<std::int64_t> lowStarts;
    for (std::size_t i = 0; i < mixture->size(); ++i)
        if (pre[i] < thresholds_.pre) lowStarts.push_back((*mixture)[i].start);
    const auto plan = IsolationPlanning::planSpans(lowStarts, n, thresholds_);
    // Presence alone counts: the variable's value is not read.
    if (std::getenv("TARVISH_ISO_DEBUG")) std::fputs(IsolationPlanning::planLine(plan).c_str(), stderr);

    const float limit = thresholds_.maxSeconds * VoiceIsolation::sampleRate < static_cast<float>(n)
                            ? thresholds_.otherSecondsLong
                            : thresholds_.otherSeconds;
    float total = 0;
    for (const auto& [a, b] : plan) {
        std::vector<float> inside;
        for (std::size_t i = 0; i < mixture->size(); ++i)
            if ((*mixture)[i].start >= a && (*mixture)[i].start < b) inside.push_back(pre[i]);
        // A planned span without a low window of its own is left alone before any features are
        // computed.
        if (inside.empty() || IsolationPlanning::lowestSimilarity(inside) >= thresholds_.pre) {
            result.spans.push_back({a, b, Stage::precheck, 0});
            continue;
        }
        // The reference looks `context` samples beyond both ends; a negative lower bound does no
        // harm, as it is only compared with starts.
        const auto reference = IsolationPlanning::ownReference(embedded(*mixture, a - context, b + context));
        std::optional<SpanFeatures> features = cachedSpan ? cachedSpan(a, b) : std::nullopt;
        if (!features)
            features = spanFeatures(recording.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)),
                                    profile);
        const float covered =
            IsolationPlanning::covered(judged(*features, reference, thresholds_, true), thresholds_.segSim, thresholds_.ownSim);
        // Each span must reach the limit alone: with a limit of 0.5, two spans of 0.4 are both
        // rejected, although together they make 0.8.
        if (covered >= limit) {
            IsolationPlanning::replaceSpan(result.audio, recording, {a, b}, features->extracted,
                                           thresholds_.crossfadeSeconds);
            total += covered;
            result.spans.push_back({a, b, Stage::extracted, covered});
        } else {
            result.spans.push_back({a, b, Stage::rejected, covered});
        }
    }
    // `total` adds up extracted spans only; what a rejected span covered is found in its entry in
    // `spans`.
    result.decision = {total > 0 ? Stage::extracted : Stage::rejected, minSimilarity, total, secondsSince(started)};
    return result;
}

// Works like `processLong` with the recording as a single span, but takes its reference from all
// windows, applies no `shareMin`, and returns the extracted audio whole, without crossfades.
VoiceIsolator::Processed IsolationModels::processWhole(std::span<const float> recording, const VoiceProfile& profile) {
    const auto started = Clock::now();
    std::vector<MixtureWindow> mixture;
    std::vector<std::int64_t> starts;
    for (const auto& window : VoiceIsolator::speechWindows(recording, 1.5, 0.5, 0.1f, 0.3f)) {
        MixtureWindow embeddedWindow{window.start, camEmbedding(window.samples), 0};
        embeddedWindow.similarity = IsolationPlanning::similarity(embeddedWindow.embedding, profile.cam);
        mixture.push_back(std::move(embeddedWindow));
        starts.push_back(window.start);
    }
    const float minSimilarity = minSimilarityOf(mixture);
    const std::vector<float> pre = preSimilarities(mixture, precheckWindows(recording, starts), profile, std::nullopt);
    std::vector<float> unchanged(recording.begin(), recording.end());
    if (IsolationPlanning::lowestSimilarity(pre) >= thresholds_.pre)
        return {std::move(unchanged), {Stage::precheck, minSimilarity, 0, secondsSince(started)}};
    const auto reference = IsolationPlanning::ownReference(embedded(mixture, INT64_MIN, INT64_MAX));
    SpanFeatures features = spanFeatures(recording, profile);
    const float covered =
        IsolationPlanning::covered(judged(features, reference, thresholds_, false), thresholds_.segSim, thresholds_.ownSim);
    if (covered >= thresholds_.otherSeconds)
        return {std::move(features.extracted), {Stage::extracted, minSimilarity, covered, secondsSince(started)}};
    // Reports 0 here rather than the amount that fell short of the limit.
    return {std::move(unchanged), {Stage::rejected, minSimilarity, 0, secondsSince(started)}};
}

} // namespace tarvish
