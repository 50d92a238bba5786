/*
 * Does the costly part of isolating a voice while the recording is still running, so that finish
 * has little left to do. append stores samples and posts catchUp to a serial queue, which embeds
 * new windows, advances the voice-activity pass and extracts spans that are already closed. finish
 * runs on the same queue after any work in progress, completes the first two steps from the full
 * recording and hands the results to processLong, with the finished spans available through a
 * lookup. The lock guards the audio, the flags and the statistics; the other changing state
 * belongs to the queue and is used there without it.
 */
#include "TarvishCore/Isolation/StreamingIsolationSession.h"

#include "TarvishCore/Isolation/IsolationPlanning.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tarvish {
namespace {

using Clock = std::chrono::steady_clock;
// Window length and hop are multiples of the frame length, so each window starts on a frame
// boundary and covers exactly 150 frames; neighbouring windows share 16000 samples.
constexpr std::int64_t windowLength = 24000;
constexpr std::int64_t windowHop = 8000;
constexpr std::int64_t frameLength = 160;
constexpr std::int64_t chunkLength = 512;
constexpr std::int64_t planningStride = 16000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

StreamingIsolationSession::StreamingIsolationSession(std::shared_ptr<IsolationModels> models, VoiceProfile profile)
    : models_(std::move(models)), profile_(std::move(profile)) {}

// Cancelling first lets a running task stop at its next check instead of working through all the
// remaining audio.
StreamingIsolationSession::~StreamingIsolationSession() { cancel(); }

void StreamingIsolationSession::append(std::span<const float> chunk) {
    if (chunk.empty()) return;
    {
        const std::lock_guard guard(lock_);
        audio_.insert(audio_.end(), chunk.begin(), chunk.end());
        // One waiting task is enough, because it reads the audio size when it starts and so covers
        // chunks added in the meantime.
        if (pending_ || stopping_) return;
        pending_ = true;
    }
    queue_.post([this] { catchUp(); });
}

bool StreamingIsolationSession::stopping() const {
    const std::lock_guard guard(lock_);
    return stopping_;
}

// Returns a copy, so the models can run without holding the lock and a growing buffer cannot
// invalidate their input. Callers compare the size with what they asked for to detect a cancel.
std::vector<float> StreamingIsolationSession::slice(std::int64_t from, std::int64_t to) const {
    const std::lock_guard guard(lock_);
    const auto end = std::min<std::int64_t>(to, static_cast<std::int64_t>(audio_.size()));
    if (from >= end) return {};
    return {audio_.begin() + from, audio_.begin() + end};
}

void StreamingIsolationSession::catchUp() {
    std::int64_t n = 0;
    {
        const std::lock_guard guard(lock_);
        // Cleared before the size is read, under the same lock, so a chunk that arrives during
        // this pass posts another task and is not left behind.
        pending_ = false;
        if (stopping_) return;
        n = static_cast<std::int64_t>(audio_.size());
    }
    // A failure is final for the session: later passes do nothing and finish returns nothing.
    if (failed_) return;
    embedWindows(n, {});
    try {
        advanceVAD(n, {});
    } catch (const std::exception&) {
        failed_ = true;
        return;
    }
    const auto& thresholds = models_->thresholds();
    // Planning waits until the audio is longer than one span and then repeats after at least 16000
    // new samples: after a plan at 100000, the next comes no earlier than 116000.
    if (static_cast<float>(n) > thresholds.spanSeconds * VoiceIsolation::sampleRate && n - planned_ >= planningStride) {
        planned_ = n;
        extractClosedSpans(n);
    }
}

// Resumes where the last call ended, so both sources must hold the same samples; finish checks
// this before it passes the recording. Energies come first because the speech test below reads
// frames up to each window's end.
void StreamingIsolationSession::embedWindows(std::int64_t n, std::span<const float> recording) {
    const auto read = [&](std::int64_t from, std::int64_t to) {
        if (!recording.empty())
            return std::vector<float>(recording.begin() + from, recording.begin() + to);
        return slice(from, to);
    };
    const std::int64_t frames = n / frameLength;
    const auto have = static_cast<std::int64_t>(energies_.size());
    if (have < frames) {
        // Only whole frames are measured: with 100 frames done and n = 24100, samples 16000 to
        // 23999 are read and the last 100 wait for the next call.
        const std::vector<float> samples = read(have * frameLength, frames * frameLength);
        if (static_cast<std::int64_t>(samples.size()) < (frames - have) * frameLength) return; // cancelled
        const auto more = VoiceIsolator::frameEnergies(samples, have, frames, have * frameLength);
        energies_.insert(energies_.end(), more.begin(), more.end());
    }
    const std::int64_t historyFrames =
        static_cast<std::int64_t>(models_->thresholds().historySeconds * VoiceIsolation::sampleRate) / frameLength;
    // With n = 40000 the windows at 0, 8000 and 16000 are complete, and nextWindow_ stops at
    // 24000.
    while (nextWindow_ + windowLength <= n) {
        const std::vector<float> window = read(nextWindow_, nextWindow_ + windowLength);
        if (static_cast<std::int64_t>(window.size()) < windowLength) return; // cancelled
        try {
            embeddings_[nextWindow_] = models_->camEmbedding(window);
        } catch (const std::exception&) {
            failed_ = true;
            return;
        }
        const std::int64_t end = (nextWindow_ + windowLength) / frameLength, first = nextWindow_ / frameLength;
        const auto from = energies_.begin() + std::max<std::int64_t>(0, end - historyFrames);
        // The same rule as in speechWindowStartsCausal. It looks at no audio after the window, so
        // a result found during the recording still holds at the end.
        const float level = std::max(0.1f * VoiceIsolator::percentile(std::vector<float>(from, energies_.begin() + end), 90), 1e-4f);
        std::int64_t voiced = 0;
        for (std::int64_t k = first; k < end; ++k) voiced += energies_[static_cast<std::size_t>(k)] > level;
        // A window has 24000 / 160 = 150 frames, so at least 46 must be voiced; 45 give exactly
        // 0.3 and fail.
        longSpeech_[nextWindow_] = static_cast<float>(voiced) / 150 > 0.3f;
        nextWindow_ += windowHop;
    }
}

void StreamingIsolationSession::advanceVAD(std::int64_t n, std::span<const float> recording) {
    const auto& thresholds = models_->thresholds();
    if (!thresholds.preVAD || thresholds.preShare <= 0) return;
    if (!vad_) vad_ = IsolationModels::VADState::makeCausal();
    // The state carries over from chunk to chunk, so chunks must be fed in order without gaps. For
    // n = 24000 that makes 46 chunks, and the last 448 samples wait.
    for (std::int64_t k = vad_->chunks; k < n / chunkLength; ++k) {
        std::vector<float> chunk = recording.empty()
                                       ? slice(k * chunkLength, (k + 1) * chunkLength)
                                       : std::vector<float>(recording.begin() + k * chunkLength,
                                                            recording.begin() + (k + 1) * chunkLength);
        if (static_cast<std::int64_t>(chunk.size()) < chunkLength) return; // cancelled
        models_->causalStep(chunk, *vad_);
    }
}

std::optional<std::vector<bool>> StreamingIsolationSession::counted(const std::vector<std::int64_t>& starts,
                                                                     std::int64_t n) const {
    const auto& thresholds = models_->thresholds();
    if (thresholds.preShare > 0 && n >= windowLength) {
        // Flags from a pass that does not cover exactly the whole chunks of n would describe other
        // audio, so nothing is returned instead.
        if (!thresholds.preVAD || !vad_ || vad_->chunks != n / chunkLength) return std::nullopt;
        return IsolationPlanning::precheckCounted(starts, vad_->segments(0.3), thresholds.preShare);
    }
    return std::vector<bool>(starts.size(), true);
}

// Keeps the windows that passed the speech test. The map is ordered by start, so starts and the
// result ascend and match index by index, provided starts is empty on entry.
std::vector<IsolationModels::MixtureWindow> StreamingIsolationSession::mixture(std::vector<std::int64_t>& starts) const {
    std::vector<IsolationModels::MixtureWindow> windows;
    for (const auto& [start, embedding] : embeddings_) {
        const auto flag = longSpeech_.find(start);
        if (flag == longSpeech_.end() || !flag->second) continue;
        starts.push_back(start);
        windows.push_back({start, embedding, IsolationPlanning::similarity(embedding, profile_.cam)});
    }
    return windows;
}

void StreamingIsolationSession::extractClosedSpans(std::int64_t n) {
    const auto& thresholds = models_->thresholds();
    std::vector<std::int64_t> starts;
    const auto windows = mixture(starts);
    // Without usable voice-activity flags, every window counts here.
    const std::vector<bool> flags = counted(starts, n).value_or(std::vector<bool>(starts.size(), true));
    const auto sims = models_->preSimilarities(
        windows, flags, profile_, static_cast<std::int64_t>(thresholds.ownContextSeconds * VoiceIsolation::sampleRate));
    std::vector<std::int64_t> lowStarts;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (sims[i] < thresholds.pre) lowStarts.push_back(windows[i].start);
    for (const auto& [a, b] : IsolationPlanning::planClosedSpans(lowStarts, n, thresholds)) {
        // Spans are stored under their exact bounds, so one that a later plan repeats is not
        // extracted again.
        if (spans_.count({a, b})) continue;
        // Checked before each extraction, so that finish waits for one span at most and not for
        // the whole plan.
        if (stopping()) return;
        if (std::none_of(lowStarts.begin(), lowStarts.end(), [&](std::int64_t s) { return s >= a && s < b; }))
            continue;
        const std::vector<float> samples = slice(a, b);
        if (static_cast<std::int64_t>(samples.size()) < b - a) return; // cancelled
        try {
            spans_[{a, b}] = models_->spanFeatures(samples, profile_);
        } catch (const std::exception&) {
            failed_ = true;
            return;
        }
    }
}

std::optional<IsolationSession::Result> StreamingIsolationSession::finish(std::span<const float> recording) {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
        // Compares lengths as well as samples: if the recording is not exactly what was appended,
        // the prepared results do not apply to it.
        if (!std::equal(audio_.begin(), audio_.end(), recording.begin(), recording.end())) return std::nullopt;
    }
    const auto t0 = Clock::now();
    std::optional<Result> result;
    // Blocks until the queue has run this, which makes the captured references valid and the
    // queue's state free to use.
    queue_.sync([&] {
        const double waited = secondsSince(t0);
        const auto n = static_cast<std::int64_t>(recording.size());
        if (failed_ || n < windowLength) return;
        const std::int64_t windowsBefore = nextWindow_, chunksBefore = vad_ ? vad_->chunks : 0;
        const auto t1 = Clock::now();
        embedWindows(n, recording);
        advanceVAD(n, recording);
        char line[160];
        std::snprintf(line, sizeof line,
                      "isolation session: waited %.2fs for work in progress, %d windows and %d VAD chunks left (%.3fs)",
                      waited, static_cast<int>((nextWindow_ - windowsBefore) / windowHop),
                      static_cast<int>((vad_ ? vad_->chunks : 0) - chunksBefore), secondsSince(t1));
        Log::info(line);
        std::vector<std::int64_t> starts;
        auto windows = mixture(starts);
        auto flags = counted(starts, n);
        std::int64_t hits = 0;
        // A span is reused when both bounds match exactly; hits counts those reuses for the
        // statistics.
        const auto lookup = [&](std::int64_t a, std::int64_t b) -> std::optional<SpanFeatures> {
            const auto found = spans_.find({a, b});
            if (found == spans_.end()) return std::nullopt;
            ++hits;
            return found->second;
        };
        auto decided = models_->processLong(recording, profile_, std::move(windows), std::move(flags), lookup);
        std::int64_t planned = 0;
        // Counts the spans that went beyond the precheck, the figure that hits is set against.
        for (const auto& span : decided.spans) planned += span.stage != VoiceIsolation::Decision::Stage::precheck;
        {
            const std::lock_guard guard(lock_);
            lastFinish_ = {planned, hits};
        }
        result = Result{std::move(decided.audio), decided.decision, std::move(decided.spans)};
    });
    return result;
}

// Does not wait for a running task; with the audio gone, its next slice comes back short and it
// returns.
void StreamingIsolationSession::cancel() {
    const std::lock_guard guard(lock_);
    stopping_ = true;
    audio_ = {};
}

IsolationSession::Stats StreamingIsolationSession::finishStats() const {
    const std::lock_guard guard(lock_);
    return lastFinish_;
}

} // namespace tarvish
