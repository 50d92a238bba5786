// Capture against a real audio server: run through scripts/test-env/with-pulseaudio.sh (scripts/bench.sh
// does), with a sine source standing in for a microphone that delivers in real time.

#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/AudioInput.h"
#include "TarvishCore/Storage/RecordingOnDisk.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <thread>
#include <unistd.h>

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

// Capture with the recording kept on disk as it is said: the samples the file holds against those the
// recorder kept (dropped_samples, 0 when the writing costs none), how many the recorder kept per second
// of capture (16,000 when the capture kept up), and the processor share as above.
void captureKeptOnDisk(benchmark::State& state) {
    if (!realTimeMicrophone()) return state.SkipWithError("no audio server (run under with-pulseaudio.sh)");
    DiscardingExecutor mainThread;
    AudioRecorder recorder(systemAudioHardware(), systemAudioInput(), mainThread);
    recorder.setLevelHandler([](float) {});
    const auto history = std::filesystem::temp_directory_path() / ("corvane-bench-kept-" + std::to_string(::getpid()));
    auto folder = std::make_shared<UnfinishedDictations>(history);
    SerialQueue queue("benchmark.kept");
    double dropped = 0, perSecond = 0, share = 0;
    for (auto _ : state) {
        HistoryItem entry;
        entry.id = "bench";
        entry.createdAt = std::chrono::system_clock::now();
        entry.outcome = "cancelled";
        RecordingOnDisk onDisk(folder, queue, entry);
        recorder.setTap(onDisk.tap());
        const auto started = std::chrono::steady_clock::now();
        const double before = processSeconds();
        recorder.start(std::nullopt, false, false);
        std::this_thread::sleep_for(10s);
        const auto recording = recorder.stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        share = (processSeconds() - before) / seconds;
        recorder.setTap(nullptr);
        onDisk.end();
        queue.sync([] {});
        const auto kept = folder->all();
        const double onFile = kept.empty() ? 0 : static_cast<double>(kept.front().samples.size());
        dropped = static_cast<double>(recording.size()) - onFile;
        perSecond = static_cast<double>(recording.size()) / seconds;
        folder->remove("bench");
    }
    std::filesystem::remove_all(history);
    state.counters["dropped_samples"] = dropped;
    state.counters["kept_per_second"] = perSecond;
    state.counters["cpu_percent"] = share * 100;
}
BENCHMARK(captureKeptOnDisk)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
