// The engine helper process against the same work done in-process: how soon the client announces a
// finished load, the round trip of "status" through the pipes, and "transcribe" of 10 and 60 seconds through the engine client and the real helper beside
// the same recognition called directly, each wall time as the user waits it. The helper's overhead is
// the time of a transcription outside the recognizer.

#include "Engine/HelperConnection.h"
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/Engine/EngineHost.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

using namespace tarvish;

namespace {

// A data folder with the tiny primary model, and a log folder of its own, for the whole run.
const testing::HelperFolders& folders() {
    static const auto* prepared = [] {
        auto* made = new testing::HelperFolders;
        made->installSenseVoice();
        ::setenv("XDG_DATA_HOME", made->data.path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (made->data / "state").c_str(), 1);
        return made;
    }();
    return *prepared;
}

void helperStatusRoundTrip(benchmark::State& state) {
    testing::HelperConnection helper(testing::productEngine, folders().data.path());
    for (auto _ : state) benchmark::DoNotOptimize(helper.exchange({{"op", "status"}}));
}

std::vector<float> speech(const benchmark::State& state) {
    return testing::recording(state.range(0) == 10 ? "speech-10s" : "speech-60s");
}

void helperTranscribe(benchmark::State& state) {
    folders();
    SerialQueue delivery("benchmark.delivery");
    RemoteEngine engine(testing::productEngine, delivery);
    const auto audio = speech(state);
    const auto once = [&] {
        std::promise<RemoteEngine::Outcome<RemoteEngine::Transcription>> done;
        auto result = done.get_future();
        engine.transcribe(audio, false, 1.0, std::nullopt, std::nullopt, nullptr,
                          [&](auto outcome) { done.set_value(outcome); });
        return result.get().get();
    };
    once(); // starts the helper and loads the model
    double outside = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        const auto result = once();
        outside += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count() -
                   result.primary.seconds * 1000;
    }
    // The helper's overhead: the wall time less the recognizer's time as the helper measured it, per
    // transcription, so that the recognizer's own spread stays out of it.
    state.counters["outsideRecognizer_ms"] = benchmark::Counter(outside, benchmark::Counter::kAvgIterations);
}

// The recognizer as the helper loads it: the same model graph and voice-activity model from the
// installed model folder, on as many threads.
void inProcessTranscribe(benchmark::State& state) {
    static const auto recognizer = EngineHost::loadSenseVoice(folders().models);
    const auto audio = speech(state);
    for (auto _ : state) benchmark::DoNotOptimize(recognizer->transcribe(audio, testing::sampleRate));
}

// How long after the load the client announces readiness, from a cold start: the client's waitLoaded
// less the start and load of a helper on a direct connection, timed in the same iteration.
void readinessBehindTheLoad(benchmark::State& state) {
    folders();
    SerialQueue delivery("benchmark.delivery");
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        testing::HelperConnection helper(testing::productEngine, folders().data.path());
        helper.exchange({{"op", "load"}});
        helper.exchange({{"op", "wait"}});
        const auto loaded = std::chrono::steady_clock::now() - began;
        RemoteEngine engine(testing::productEngine, delivery);
        std::promise<RemoteEngine::Readiness> done;
        auto ready = done.get_future();
        const auto asked = std::chrono::steady_clock::now();
        engine.waitLoaded(false, 60, [&](RemoteEngine::Readiness readiness) { done.set_value(readiness); });
        ready.get();
        const auto announced = std::chrono::steady_clock::now() - asked;
        state.SetIterationTime(std::max(0.0, std::chrono::duration<double>(announced - loaded).count()));
    }
}

} // namespace

BENCHMARK(readinessBehindTheLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(helperStatusRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(helperTranscribe)->ArgName("seconds")->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(inProcessTranscribe)->ArgName("seconds")->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
