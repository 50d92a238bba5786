// Capture against a real audio server: run through scripts/test-env/with-pulseaudio.sh (scripts/bench.sh
// does), with a sine source standing in for a microphone that delivers in real time.

#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/AudioInput.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using namespace tarvish;
using namespace std::chrono_literals;

class DiscardingExecutor final : public MainThreadExecutor {
public:
    void post(Task) override {}
};

// Loaded once for the whole run; the private server goes away with it.
bool realTimeMicrophone() {
    static const bool loaded =
        std::system("pactl load-module module-sine-source source_name=corvane_bench_sine rate=48000 >/dev/null && "
                    "pactl set-default-source corvane_bench_sine") == 0;
    return loaded;
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// From the start request to the first captured sample, as the owner sees it.
void startToFirstSample(benchmark::State& state) {
    if (!realTimeMicrophone()) return state.SkipWithError("no audio server (run under with-pulseaudio.sh)");
    DiscardingExecutor mainThread;
    AudioRecorder recorder(systemAudioHardware(), systemAudioInput(), mainThread);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        recorder.start(std::nullopt, false, false);
        while (recorder.samples(0).empty()) std::this_thread::sleep_for(100us);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        recorder.stop();
    }
}
BENCHMARK(startToFirstSample)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// This process's processor time while it captures, with level reports on, as a share of one core.
void captureProcessorShare(benchmark::State& state) {
    if (!realTimeMicrophone()) return state.SkipWithError("no audio server (run under with-pulseaudio.sh)");
    DiscardingExecutor mainThread;
    AudioRecorder recorder(systemAudioHardware(), systemAudioInput(), mainThread);
    recorder.setLevelHandler([](float) {});
    double share = 0;
    for (auto _ : state) {
        recorder.start(std::nullopt, false, false);
        const double before = processSeconds();
        std::this_thread::sleep_for(3s);
        share = (processSeconds() - before) / 3;
        benchmark::DoNotOptimize(recorder.stop());
    }
    state.counters["cpu_percent"] = share * 100;
}
BENCHMARK(captureProcessorShare)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
