#include "TarvishCore/Audio/AudioRecorder.h"

#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tarvish {

namespace {

constexpr double levelInterval = 0.033;

std::int16_t stored(float sample) {
    if (std::isnan(sample)) sample = 1.0f;
    return static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

float readBack(std::int16_t sample) { return static_cast<float>(sample) / 32767.0f; }

// -50 dBFS and below give 0, -10 dBFS and above give 1, linear in decibels in between.
float level(std::span<const float> chunk) {
    double sum = 0;
    for (float sample : chunk) sum += static_cast<double>(sample) * sample;
    double rms = chunk.empty() ? 0 : std::sqrt(sum / static_cast<double>(chunk.size()));
    if (!(rms > 0.000001)) rms = 0.000001;
    return static_cast<float>(std::clamp((20 * std::log10(rms) + 50) / 40, 0.0, 1.0));
}

std::string wholeHertz(double rate) { return std::to_string(static_cast<long long>(rate)); }

} // namespace

RecorderError::RecorderError(Case which) : UserFacingError(L10n::tr("没有找到可用的麦克风")), which(which) {}

AudioRecorder::AudioRecorder(AudioHardware& hardware, AudioInput& input, Executor& mainThread, const Clock& clock)
    : hardware_(hardware), input_(input), mainThread_(mainThread), clock_(clock) {}

AudioRecorder::~AudioRecorder() { stopCapture(); }

void AudioRecorder::start(const std::optional<std::string>& deviceUID, bool echoCancel, bool useEngine) {
    stopCapture();
    {
        std::lock_guard guard(lock_);
        samples_.clear();
        peakValue_ = 0;
        recording_ = true;
    }
    cancellingEcho_ = cancellerLate_ = false;
    if (echoCancel || useEngine) {
        startEchoCancelling(deviceUID, echoCancel);
        return;
    }
    control_.sync([&] {
        queueUID_ = deviceUID;
        stoppingQueue_ = false;
        openQueue();
        // Only the default input is followed; a chosen device is re-opened only when its stream stops.
        if (!deviceUID)
            defaultListener_ = hardware_.watchDefaultInput([this] { control_.post([this] { defaultInputChanged(); }); });
    });
}

void AudioRecorder::setLevelHandler(std::function<void(float level)> handler) {
    std::lock_guard guard(levelLock_);
    levelHandler_ = std::move(handler);
}

void AudioRecorder::setTap(Tap tap) {
    std::lock_guard guard(lock_);
    tap_ = std::move(tap);
}

void AudioRecorder::startExternal() {
    stopCapture();
    std::lock_guard guard(lock_);
    samples_.clear();
    peakValue_ = 0;
    recording_ = true;
}

void AudioRecorder::appendExternal(std::span<const float> samples) { append(samples); }

std::vector<float> AudioRecorder::samples(std::size_t from) const {
    std::lock_guard guard(lock_);
    if (from >= samples_.size()) return {};
    std::vector<float> copy;
    copy.reserve(samples_.size() - from);
    std::transform(samples_.begin() + static_cast<std::ptrdiff_t>(from), samples_.end(), std::back_inserter(copy),
                   readBack);
    return copy;
}

std::vector<float> AudioRecorder::stop() {
    // The recording ends here; the streams close on the control queue after whatever it is doing (a
    // re-open of the microphone waits on the audio server), and what they deliver meanwhile is dropped.
    std::vector<std::int16_t> recording;
    {
        std::lock_guard guard(lock_);
        recording_ = false;
        recording.swap(samples_);
    }
    endCapture();
    std::vector<float> out(recording.size());
    std::transform(recording.begin(), recording.end(), out.begin(), readBack);
    return out;
}

float AudioRecorder::peak() const {
    std::lock_guard guard(lock_);
    return peakValue_;
}

void AudioRecorder::stopCapture() {
    endCapture();
    control_.sync([] {});
}

void AudioRecorder::endCapture() {
    control_.post([this, engine = std::shared_ptr<AudioInputStream>(std::move(engine_))]() mutable {
        stoppingQueue_ = true;
        defaultListener_.reset();
        queue_.reset();
        engine.reset();
    });
}

void AudioRecorder::startEchoCancelling(const std::optional<std::string>& deviceUID, bool echoCancel) {
    // A chosen device that is not found silently leaves the default input.
    auto device = AudioDevices::inputOrDefault(hardware_, deviceUID);
    if (!device) throw RecorderError(RecorderError::Case::noInput);
    const auto problem = echoCancel ? input_.echoCancellationProblem() : std::nullopt;
    auto logFormat = [&](bool cancelling) {
        Log::info(fmt::format("mic format {}ch {} Hz, aec {}", device->channels, wholeHertz(device->sampleRate),
                              cancelling ? "true" : "false"));
    };
    if (!(device->sampleRate > 0) || device->channels == 0) {
        logFormat(false);
        throw RecorderError(RecorderError::Case::noInput);
    }
    engine_ = input_.open(device->uid, 1024 / device->sampleRate, echoCancel && !problem,
                          {[this](std::span<const float> chunk) { append(chunk); }, nullptr});
    // The log says what the server really did, not what was asked.
    cancellingEcho_ = engine_->cancelsEcho();
    cancellerLate_ = cancellingEcho_ && engine_->cancellerLate();
    if (cancellerLate_) Log::info("voice processing: the echo canceller did not run in time; the first words may be lost");
    if (echoCancel && !cancellingEcho_)
        Log::info("voice processing unavailable: " +
                  problem.value_or("the audio server put no echo canceller in front of the recording"));
    logFormat(cancellingEcho_);
}

void AudioRecorder::openQueue() {
    std::optional<std::string> uid = queueUID_;
    if (uid && !AudioDevices::deviceID(hardware_, *uid)) {
        // For this opening only: each later re-open looks for the chosen device again.
        Log::info("mic: chosen device is gone, using the system default");
        uid.reset();
    }
    auto device = AudioDevices::inputOrDefault(hardware_, uid);
    if (!device || !(device->sampleRate > 0)) throw RecorderError(RecorderError::Case::noInput);

    // About 32 ms of the device's audio per chunk, never fewer than 1,024 of its frames.
    const double chunkSeconds = std::max(device->sampleRate * 0.032, 1024.0) / device->sampleRate;
    const std::uint64_t generation = ++queueGeneration_;
    auto open = [&](const std::string& deviceUID) {
        return input_.open(deviceUID, chunkSeconds, false,
                           {[this](std::span<const float> chunk) { append(chunk); },
                            [this, generation] { control_.post([this, generation] { queueStopped(generation); }); }});
    };
    try {
        queue_ = open(device->uid);
    } catch (const AudioInputError& error) {
        auto fallback = uid ? AudioDevices::inputOrDefault(hardware_, std::nullopt) : std::nullopt;
        if (!fallback) throw RecorderError(RecorderError::Case::noInput);
        Log::info("mic: could not select the chosen device (" + error.reason + "), using the system default");
        try {
            queue_ = open(fallback->uid);
        } catch (const AudioInputError&) {
            throw RecorderError(RecorderError::Case::noInput);
        }
        uid.reset();
    }
    Log::info("mic: audio queue, " + wholeHertz(device->sampleRate) + " Hz" + (uid ? " (chosen device)" : ""));
}

void AudioRecorder::reopenQueue() {
    if (!queue_) return;
    queue_.reset();
    try {
        openQueue();
    } catch (const std::exception& error) {
        // Capture stays closed until the owner stops; what was recorded so far is kept.
        Log::info(std::string("mic: reopen failed: ") + error.what());
    }
}

void AudioRecorder::queueStopped(std::uint64_t generation) {
    // A stop the recorder caused itself (at stop, or the old stream of a re-open) is ignored.
    if (stoppingQueue_ || !queue_ || generation != queueGeneration_) return;
    Log::info("mic: input stopped mid-recording, reopening");
    reopenQueue();
}

void AudioRecorder::defaultInputChanged() {
    if (stoppingQueue_ || !queue_) return;
    Log::info("mic: system input changed mid-recording, switching");
    reopenQueue();
}

void AudioRecorder::append(std::span<const float> chunk) {
    float chunkPeak = 0;
    for (float sample : chunk) chunkPeak = std::max(chunkPeak, std::fabs(sample));
    {
        std::lock_guard guard(lock_);
        if (!recording_) return;
        peakValue_ = std::max(peakValue_, chunkPeak);
        // A chunk that starts below the cap is kept whole, so the store may pass it by less than a chunk.
        if (samples_.size() < maxSamples) {
            const std::size_t from = samples_.size();
            std::transform(chunk.begin(), chunk.end(), std::back_inserter(samples_), stored);
            // Under the lock: the tap hears the runs in the order they are kept, and none after the stop.
            if (tap_) tap_(std::span(samples_).subspan(from));
        }
    }
    const auto now = clock_.now();
    if (lastLevel_ && now - *lastLevel_ <= std::chrono::duration<double>(levelInterval)) return;
    std::function<void(float level)> report;
    {
        std::lock_guard guard(levelLock_);
        report = levelHandler_;
    }
    if (!report) return;
    lastLevel_ = now;
    mainThread_.post([report = std::move(report), value = level(chunk)] { report(value); });
}

} // namespace tarvish
