// The SenseVoice path with the tiny model on espeak-ng recordings of 10 and 60 seconds (real-time
// factor and peak footprint), the speech segmentation of 60 seconds, and the engine protocol's cost
// for a 60-second audio frame.
#include "Support/SpeechFixtures.h"
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/ASR/SpeechSegments.h"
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

// Cutting a recording into speech segments with the recognizer's voice-activity detector.
void speechSegmentation(benchmark::State& state) {
    static SpeechSegments::Segmenter segmenter(testing::testVADModel, testing::sampleRate);
    const auto audio = testing::recording("speech-60s");
    for (auto _ : state) benchmark::DoNotOptimize(segmenter.split(audio, testing::sampleRate));
}

// One 60-second audio frame through a pipe of the size the engine client's pipes have, from the
// samples and back into samples, received into one buffer as the helper does.
void audioFrame60sThroughPipe(benchmark::State& state) {
    const auto audio = testing::recording("speech-60s");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
    EngineIPC::widenForAudio(ends[1]);
    std::vector<float> received;
    for (auto _ : state) {
        std::thread writer([&] { EngineIPC::writeFrame(EngineIPC::sampleBytes(audio), ends[1]); });
        benchmark::DoNotOptimize(EngineIPC::readSamples(received, ends[0]));
        writer.join();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * audio.size() * sizeof(float)));
}

} // namespace

BENCHMARK(senseVoiceRealTimeFactor)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(speechSegmentation)->ArgName("seconds")->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(audioFrame60sThroughPipe)->Unit(benchmark::kMillisecond)->UseRealTime();
