/*
 * Separates the profile's voice from a span of audio and measures what is left over. The
 * extraction runs on a peak-scaled copy, natively if possible and otherwise through the ONNX
 * session, and its result is fitted back to the level of the recording. Subtracting it gives the
 * residual, whose speech is cut into windows. Each window records how much the residual resembles
 * the profile's voice and how much of the energy it holds. The residual step can also be given a
 * span inside a longer recording together with audio already extracted for it.
 */
#include "TarvishCore/Isolation/IsolationModels.h"

#include "TarvishCore/Isolation/ExtractionNetwork.h"
#include "TarvishCore/Isolation/IsolationPlanning.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvish {
namespace {

constexpr std::int64_t shortestWindow = 9600; // 0.6 s
constexpr std::int64_t residualWindow = 24000;
constexpr std::int64_t residualStride = 8000;

// Timing lines of span extraction on standard error, when the variable is present (its value is not read).
bool profiling() {
    // The environment is looked up on the first call only; setting the variable later has no
    // effect.
    static const bool on = std::getenv("TARVISH_ISO_PROFILE") != nullptr;
    return on;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Windows of a residual speech segment [s, e): none below 0.6 s, the segment itself up to 1.5 s, else
// 1.5 s windows every 0.5 s.
void addWindows(std::vector<std::pair<std::int64_t, std::int64_t>>& windows, std::int64_t s, std::int64_t e) {
    const std::int64_t length = e - s;
    if (length < shortestWindow) return;
    if (length <= residualWindow) {
        windows.emplace_back(s, e);
        return;
    }
    // The last window starts where a full one still fits. A length of 40000 gives k = 0, 8000 and
    // 16000; a length of 30000 gives only k = 0, so its last 6000 samples are in no window.
    for (std::int64_t k = 0; k <= length - residualWindow; k += residualStride)
        windows.emplace_back(s + k, s + k + residualWindow);
}

} // namespace

SpanFeatures IsolationModels::spanFeatures(std::span<const float> x, const VoiceProfile& profile) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n = x.size();
    float peak = 1e-6f;
    // The floor in `peak` avoids a division by zero for silence, and the same factor is multiplied
    // back in after extraction.
    for (float sample : x) peak = std::max(peak, std::fabs(sample));
    std::vector<float> y(x.begin(), x.end());
    for (float& sample : y) sample /= peak;
    std::vector<float> e = runExtract(y, profile.ps4);
    // Surplus samples are cut before the loop, which indexes `x` by the length of `e`. A result
    // that is too short is padded with zeros further down, so there the residual equals the
    // recording.
    if (e.size() > n) e.resize(n);
    double dot = 0, energy = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        e[i] *= peak;
        dot += static_cast<double>(x[i]) * e[i];
        energy += static_cast<double>(e[i]) * e[i];
    }
    // This is the least-squares gain, the factor that leaves the smallest residual energy. If `e`
    // were exactly half of `x`, `dot` would be 1/2 and `energy` 1/4 of the energy of `x`, giving a
    // gain of 2. The small constant covers an extraction that is all zeros.
    const auto gain = static_cast<float>(dot / (energy + 1e-9));
    for (float& sample : e) sample *= gain;
    e.resize(n, 0.0f);
    const auto t1 = std::chrono::steady_clock::now();
    SpanFeatures features = residualFeatures(x, 0, static_cast<std::int64_t>(n), std::move(e), profile);
    if (profiling())
        std::fprintf(stderr, "spanFeatures %.1fs: extract %.3fs, residual windows %d in %.3fs\n",
                     static_cast<double>(n) / VoiceIsolation::sampleRate,
                     std::chrono::duration<double>(t1 - t0).count(), static_cast<int>(features.windows.size()),
                     secondsSince(t1));
    return features;
}

// The native lock is held through the extraction, so native runs happen one at a time. A failure
// to build the network sets `nativeFailed_`, and later calls go straight to the session. An error
// during the extraction itself is not caught here and reaches the caller.
std::vector<float> IsolationModels::runExtract(std::span<const float> samples, const std::vector<float>& ps4) {
    if (nativeWeights_) {
        const std::lock_guard guard(nativeLock_);
        if (!nativeFailed_) {
            std::unique_ptr<ExtractionNetwork> network;
            try {
                network = std::make_unique<ExtractionNetwork>(*nativeWeights_,
                                                              ExtractionNetwork::Options{options_.threads, {}, 128});
                if (!nativeAnnounced_) {
                    Log::info("isolation: native extraction with " + network->instructionSet() + " instructions, " +
                              std::to_string(options_.threads) + " threads");
                    nativeAnnounced_ = true;
                }
            } catch (const std::exception& error) {
                nativeFailed_ = true;
                Log::info(std::string("isolation: native extraction weights failed to load (") + error.what() +
                          "), extraction on the CPU");
            }
            // Built for this one extraction, so that its working memory goes with it.
            if (network) return network->extract(samples, ps4);
        }
    }
    // The native lock has been released by this point, so runs through the session are not held up
    // by it.
    ORTSession& session = extractionSession();
    std::vector<ORTSession::Tensor> outputs =
        session.run({{"wav", ORTSession::Tensor(std::vector<float>(samples.begin(), samples.end()),
                                                {1, static_cast<std::int64_t>(samples.size())})},
                     {"embedding", ORTSession::Tensor(ps4, {1, static_cast<std::int64_t>(ps4.size())})}},
                    {"target"});
    return std::move(outputs.front().data);
}

// `start` and `end` are positions in `recording`, while `extracted` and the resulting windows
// count from the start of the span. `extracted` must hold at least `end - start` samples, because
// the subtraction reads that many.
SpanFeatures IsolationModels::residualFeatures(std::span<const float> recording, std::int64_t start,
                                               std::int64_t end, std::vector<float> extracted,
                                               const VoiceProfile& profile) {
    const std::int64_t n = end - start;
    std::vector<float> residual(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        residual[static_cast<std::size_t>(i)] =
            recording[static_cast<std::size_t>(start + i)] - extracted[static_cast<std::size_t>(i)];
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    for (const auto& [s, e] : vad(residual, 0.5f, 0.35f, 0.25, 0.3)) addWindows(windows, s, e);

    SpanFeatures features;
    for (const auto& [ws, we] : windows) {
        SpanFeatures::Window window;
        window.start = ws;
        window.end = we;
        const std::span<const float> part(residual.data() + ws, static_cast<std::size_t>(we - ws));
        window.residual = IsolationPlanning::similarity(camEmbedding(part), profile.cam);
        double residualEnergy = 0, mixtureEnergy = 0;
        for (std::int64_t i = ws; i < we; ++i) {
            const double r = residual[static_cast<std::size_t>(i)];
            const double m = recording[static_cast<std::size_t>(start + i)];
            residualEnergy += r * r;
            mixtureEnergy += m * m;
        }
        // Energy goes with the square of the level, so a residual at half the recording's
        // amplitude gives a share of 0.25. The floor avoids dividing by zero where the recording
        // is silent.
        window.share = static_cast<float>(residualEnergy / std::max(mixtureEnergy, 1e-12));
        // The embedding of the unprocessed recording costs another model run, so it is made only
        // for windows whose residual is below the similarity threshold; in the others `mixture`
        // stays as constructed.
        if (window.residual < thresholds_.segSim)
            window.mixture = camEmbedding(recording.subspan(static_cast<std::size_t>(start + ws),
                                                            static_cast<std::size_t>(we - ws)));
        features.windows.push_back(std::move(window));
    }
    features.extracted = std::move(extracted);
    return features;
}

} // namespace tarvish
