// The SenseVoice path with the tiny model on espeak-ng recordings of 10 and 60 seconds (real-time
// factor and peak footprint), and the engine protocol's cost for a 60-second audio frame.
#include "Support/SpeechFixtures.h"
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/Engine/EngineIPC.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace tarvish;

namespace {

// The highest footprint seen while it lives, sampled every millisecond.
class PeakFootprint {
public:
    PeakFootprint() : sampler_([this] {
        while (!done_) {
            peak_ = std::max(peak_.load(), EngineIPC::footprintMB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    ~PeakFootprint() { stop(); }
    std::int64_t stop() {
        done_ = true;
        if (sampler_.joinable()) sampler_.join();
        return peak_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<std::int64_t> peak_{0};
    std::thread sampler_;
};

void senseVoiceRealTimeFactor(benchmark::State& state) {
    static SenseVoiceRecognizer recognizer(testing::tinySenseVoice, testing::testVADModel, 2, "model.int8.onnx");
    const auto audio = testing::recording(state.range(0) == 10 ? "speech-10s" : "speech-60s");
    const double audioSeconds = static_cast<double>(audio.size()) / testing::sampleRate;
    PeakFootprint peak;
    std::chrono::duration<double> spent{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(recognizer.transcribe(audio, testing::sampleRate));
        spent += std::chrono::steady_clock::now() - start;
    }
    // Seconds of recognition per second of audio.
    state.counters["rtf"] = spent.count() / (audioSeconds * static_cast<double>(state.iterations()));
    state.counters["peak_MiB"] = static_cast<double>(peak.stop());
}

// Samples to bytes, one frame through a pipe, bytes back to samples.
void audioFrameRoundTrip(benchmark::State& state) {
    const auto audio = testing::recording("speech-60s");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    for (auto _ : state) {
        std::thread writer([&] { EngineIPC::writeFrame(EngineIPC::samplesData(audio), ends[1]); });
        const auto payload = EngineIPC::readFrame(ends[0]);
        benchmark::DoNotOptimize(EngineIPC::samples(*payload));
        writer.join();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * audio.size() * sizeof(float)));
}

} // namespace

BENCHMARK(senseVoiceRealTimeFactor)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(audioFrameRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
