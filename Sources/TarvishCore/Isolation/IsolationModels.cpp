/*
 * Opens the model files of one folder and runs the speaker embeddings, the voice-activity pass and
 * enrolment on them. Speech detection goes chunk by chunk: the audio is scaled, vadStep turns 512
 * samples into a probability and updates the recurrent state, and advance turns the probabilities
 * into segments. One VADState carries all of that, so its chunks must arrive in order and a new
 * pass needs a new state. The speaker encoder, and the ONNX extraction network when native weights
 * are chosen, are opened on first use under their own locks.
 */
#include "TarvishCore/Isolation/IsolationModels.h"

#include "TarvishCore/Isolation/IsolationError.h"
#include "TarvishCore/Isolation/VoiceIsolationThresholds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tarvish {
namespace {

constexpr std::int64_t chunkLength = 512;
// A state-and-rate model sees each chunk after the previous chunk's last samples.
constexpr std::int64_t contextLength = 64;

// The error_code overload makes a path that cannot be examined count as absent instead of throwing
// a filesystem error.
bool fileExists(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

double samplesOf(double seconds) { return seconds * VoiceIsolation::sampleRate; }

float peakOf(std::span<const float> samples) {
    float peak = 0;
    // With this argument order a sample that is not a number leaves the peak as it was.
    for (float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

std::unique_ptr<ORTSession> openSession(const std::filesystem::path& model, int threads,
                                        const VoiceIsolator::Options& options) {
    return std::make_unique<ORTSession>(model, threads, options.externalWeights, options.prepack);
}

std::vector<float> firstOutput(ORTSession& session, std::span<const float> samples, const char* output) {
    std::vector<ORTSession::Tensor> outputs = session.run(
        {{"wav", ORTSession::Tensor(std::vector<float>(samples.begin(), samples.end()),
                                    {1, static_cast<std::int64_t>(samples.size())})}},
        {output});
    return std::move(outputs.front().data);
}

} // namespace

IsolationModels::VADState IsolationModels::VADState::makeCausal() {
    VADState state;
    state.causal = true;
    return state;
}

std::vector<IsolationModels::Segment> IsolationModels::VADState::segments(double minSpeech) const {
    std::vector<Segment> result = segs;
    // The open segment runs to the last chunk processed, including quiet chunks not yet numerous
    // enough to close it. For 0.3 s (4800 samples) it needs 10 chunks, 5120 samples; 9 give only
    // 4608.
    if (start && static_cast<double>((chunks - *start) * chunkLength) >= samplesOf(minSpeech))
        result.emplace_back(*start * chunkLength, chunks * chunkLength);
    return result;
}

IsolationModels::IsolationModels(const VoiceIsolator::Options& options)
    : options_(options), folder_(options.folder) {
    const std::filesystem::path vadFile = options.vad.value_or(folder_ / "silero_vad.onnx");
    // The speaker encoder is checked here although it is opened later, so its absence shows at
    // construction and not in the middle of a request.
    for (const auto& required : {folder_ / "campp_wav.onnx", folder_ / "ps4_speaker.onnx", vadFile})
        if (!fileExists(required)) throw IsolationError::modelsMissing();
    cam_ = openSession(folder_ / "campp_wav.onnx", options.threads, options);
    vadModel_ = openSession(vadFile, 1, options);
    const std::vector<std::string> inputs = vadModel_->inputNames();
    if (std::find(inputs.begin(), inputs.end(), "state") != inputs.end() &&
        std::find(inputs.begin(), inputs.end(), "sr") != inputs.end())
        vadInterface_ = VADInterface::stateAndRate;
    const std::filesystem::path weights = folder_ / "ps4_extract.safetensors";
    // Presence alone counts: the variable's value is not read.
    if (options.allowNativeExtraction && !std::getenv("TARVISH_ISO_NO_MLX") && fileExists(weights))
        nativeWeights_ = weights;
    // With native weights the ONNX network is neither required nor opened here; extractionSession
    // opens it if it is asked for.
    if (nativeWeights_) return;
    if (!fileExists(folder_ / "ps4_extract.onnx")) throw IsolationError::modelsMissing();
    ext_ = openSession(folder_ / "ps4_extract.onnx", options.threads, options);
}

std::string IsolationModels::extractionBackend() const {
    return nativeWeights_ && !nativeFailed_ ? "eigen-cpu" : "onnx-cpu";
}

std::vector<float> IsolationModels::camEmbedding(std::span<const float> samples) {
    return normalized(firstOutput(*cam_, samples, "cam_embedding"));
}

std::vector<float> IsolationModels::speakerEmbedding(std::span<const float> samples) {
    ORTSession* session = nullptr;
    {
        // The lock covers only the creation and the pointer read. The run happens outside it, so a
        // long embedding does not hold up another caller here.
        const std::lock_guard guard(spkLock_);
        if (!spk_) spk_ = openSession(folder_ / "ps4_speaker.onnx", options_.threads, options_);
        session = spk_.get();
    }
    return firstOutput(*session, samples, "embedding");
}

ORTSession& IsolationModels::extractionSession() {
    const std::lock_guard guard(extLock_);
    if (!ext_) ext_ = openSession(folder_ / "ps4_extract.onnx", options_.threads, options_);
    return *ext_;
}

float IsolationModels::vadStep(std::span<const float> chunk, VADState& state) {
    if (vadInterface_ == VADInterface::stateAndRate) {
        std::vector<float> input = state.context;
        input.insert(input.end(), chunk.begin(), chunk.end());
        // The length and the new context are both taken before the input is moved into its tensor.
        // The input is 64 + 512 = 576 samples long, and its last 64 precede the next chunk.
        const auto length = static_cast<std::int64_t>(input.size());
        state.context.assign(input.end() - contextLength, input.end());
        std::vector<ORTSession::Tensor> outputs = vadModel_->run(
            {{"input", ORTSession::Tensor(std::move(input), {1, length})},
             {"state", ORTSession::Tensor(state.combined, {2, 1, 128})},
             {"sr", ORTSession::Tensor::ofInt64({VoiceIsolation::sampleRate}, {})}},
            {"output", "stateN"});
        state.combined = std::move(outputs[1].data);
        return outputs[0].data.empty() ? 0.0f : outputs[0].data.front();
    }
    std::vector<ORTSession::Tensor> outputs = vadModel_->run(
        {{"x", ORTSession::Tensor(std::vector<float>(chunk.begin(), chunk.end()), {1, chunkLength})},
         {"h", ORTSession::Tensor(state.h, {2, 1, 64})},
         {"c", ORTSession::Tensor(state.c, {2, 1, 64})}},
        {"prob", "new_h", "new_c"});
    state.h = std::move(outputs[1].data);
    state.c = std::move(outputs[2].data);
    return outputs[0].data.empty() ? 0.0f : outputs[0].data.front();
}

void IsolationModels::VADState::advance(float p, float on, float off, double minSilence, double minSpeech) {
    // The index of this chunk; the counter moves on even when no segment is open, so positions
    // stay tied to the audio.
    const std::int64_t k = chunks++;
    if (!start) {
        if (p >= on) {
            start = k;
            silence = 0;
        }
        return;
    }
    // A probability from `off` up to `on` cannot open a segment but does restart the quiet count,
    // so speech that wavers between the two limits stays in one segment.
    silence = p < off ? silence + 1 : 0;
    if (samplesOf(minSilence) <= static_cast<double>(silence * chunkLength)) {
        // The end is the first chunk of the closing quiet run, so that silence is not part of the
        // segment. At 0.25 s (4000 samples) 8 quiet chunks close it: opened at chunk 10 and quiet
        // from 20 to 27, it ends at 20 and gives [5120, 10240), long enough for a 0.3 s minimum.
        const std::int64_t end = k - silence + 1;
        if (samplesOf(minSpeech) <= static_cast<double>((end - *start) * chunkLength))
            segs.emplace_back(*start * chunkLength, end * chunkLength);
        start.reset();
    }
}

std::vector<IsolationModels::Segment> IsolationModels::vad(std::span<const float> samples, float on, float off,
                                                           double minSilence, double minSpeech) {
    VADState state;
    // The floor keeps an all-zero or empty buffer from dividing by zero. Chunks are then scaled to
    // a peak of 0.5 over the whole buffer.
    state.peak = std::max(peakOf(samples), 1e-6f);
    // A remainder shorter than 512 samples is not examined.
    const auto count = static_cast<std::int64_t>(samples.size()) / chunkLength;
    std::vector<float> chunk(chunkLength);
    for (std::int64_t k = 0; k < count; ++k) {
        for (std::int64_t i = 0; i < chunkLength; ++i)
            chunk[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(k * chunkLength + i)] / state.peak * 0.5f;
        state.advance(vadStep(chunk, state), on, off, minSilence, minSpeech);
    }
    return state.segments(minSpeech);
}

void IsolationModels::causalStep(std::span<const float> chunk, VADState& state) {
    // The running peak includes the current chunk and never falls, so the scaled samples stay
    // within 0.5 and a result depends on no later audio. Chunks before a louder one keep the scale
    // they were given.
    state.running = std::max(state.running, peakOf(chunk));
    std::vector<float> scaled(chunk.begin(), chunk.end());
    for (float& sample : scaled) sample = sample / state.running * 0.5f;
    state.advance(vadStep(scaled, state), 0.5f, 0.35f, 0.25, 0.3);
}

std::vector<IsolationModels::Segment> IsolationModels::causalVAD(std::span<const float> samples) {
    VADState state = VADState::makeCausal();
    const auto count = static_cast<std::int64_t>(samples.size()) / chunkLength;
    for (std::int64_t k = 0; k < count; ++k)
        causalStep(samples.subspan(static_cast<std::size_t>(k * chunkLength), chunkLength), state);
    return state.segments(0.3);
}

VoiceProfile IsolationModels::enroll(const std::vector<std::vector<float>>& recordings) {
    std::vector<float> x;
    for (const auto& recording : recordings) x.insert(x.end(), recording.begin(), recording.end());
    const float peak = std::max(peakOf(x), 1e-6f);
    for (float& sample : x) sample /= peak;
    const auto windows = VoiceIsolator::speechWindows(x, 3, 1, 0.1f, 0.3f);
    // Checked before any embedding is computed, so a recording that is too short costs no model
    // run.
    if (windows.size() < 2) throw IsolationError::enrollmentTooShort();
    std::vector<float> ps4 = speakerEmbedding(x);
    // The window embeddings are only summed: normalising the sum gives the same direction as
    // normalising the mean.
    std::vector<float> sum(VoiceProfile::embeddingSize, 0.0f);
    for (const auto& window : windows) {
        const std::vector<float> e = camEmbedding(window.samples);
        for (std::size_t i = 0; i < sum.size() && i < e.size(); ++i) sum[i] += e[i];
    }
    // The duration is that of the joined recordings, pauses included.
    return VoiceProfile::make(normalized(std::move(sum)), std::move(ps4),
                              static_cast<double>(x.size()) / VoiceIsolation::sampleRate);
}

} // namespace tarvish
