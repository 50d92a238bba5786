// The engine helper process against the same work done in-process: the round trip of "status" through
// the pipes, and a 10-second "transcribe" through the engine client and the real helper beside the same
// recognition called directly. The pipe's cost is the difference of the two transcribe figures.

#include "Engine/HelperConnection.h"
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <benchmark/benchmark.h>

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

void helperTranscribe10s(benchmark::State& state) {
    folders();
    SerialQueue delivery("benchmark.delivery");
    RemoteEngine engine(testing::productEngine, delivery);
    const auto audio = testing::recording("speech-10s");
    const auto once = [&] {
        std::promise<RemoteEngine::Outcome<RemoteEngine::Transcription>> done;
        auto result = done.get_future();
        engine.transcribe(audio, false, 1.0, std::nullopt, std::nullopt, nullptr,
                          [&](auto outcome) { done.set_value(outcome); });
        return result.get().get();
    };
    once(); // starts the helper and loads the model
    for (auto _ : state) benchmark::DoNotOptimize(once());
}

void inProcessTranscribe10s(benchmark::State& state) {
    SenseVoiceRecognizer recognizer(testing::tinySenseVoice, testing::testVADModel, 2, "model.int8.onnx");
    const auto audio = testing::recording("speech-10s");
    for (auto _ : state) benchmark::DoNotOptimize(recognizer.transcribe(audio, testing::sampleRate));
}

} // namespace

BENCHMARK(helperStatusRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(helperTranscribe10s)->Unit(benchmark::kMillisecond);
BENCHMARK(inProcessTranscribe10s)->Unit(benchmark::kMillisecond);
