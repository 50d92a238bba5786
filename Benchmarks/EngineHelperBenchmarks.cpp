// The engine helper process against the same work done in-process: how soon the client announces a
// finished load, the round trip of "status" through the pipes, and "transcribe" of 10 and 60 seconds through the engine client and the real helper beside
// the same recognition called directly, each wall time as the user waits it. The helper's overhead is
// the time of a transcription outside the recognizer. Recordings of an hour and of the recorder's two
// hours report the peak memory of both processes beside their time.

#include "Engine/HelperConnection.h"
#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/Engine/EngineHost.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>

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

// Peak resident memory in MiB of a process, from its status file; 0 when it cannot be read.
double peakMB(const std::string& process) {
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// The pid of the helper the client started last, from the log they share.
std::string lastStartedHelper(std::size_t logStart) {
    const std::string log = testing::logSince(logStart);
    const std::regex started("engine helper started \\(pid (\\d+)\\)");
    std::string pid;
    for (std::sregex_iterator match(log.begin(), log.end(), started), end; match != end; ++match) pid = (*match)[1];
    return pid;
}

// A recording of speech throughout, of the benchmark's length, through the engine client and a warm
// helper: the wall time of its recognition, and the peak memory of both processes while it went. The
// caller hands the recording over, so this process holds it once, as the client's side of a dictation.
void longRecording(benchmark::State& state) {
    folders();
    SerialQueue delivery("benchmark.delivery");
    const auto minute = testing::recording("speech-60s");
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t logStart = testing::logSize();
        RemoteEngine engine(testing::productEngine, delivery);
        const auto transcribe = [&](std::vector<float> audio) {
            std::promise<RemoteEngine::Outcome<RemoteEngine::Transcription>> done;
            auto result = done.get_future();
            engine.transcribe(std::move(audio), false, 1.0, std::nullopt, std::nullopt, nullptr,
                              [&](auto outcome) { done.set_value(outcome); });
            return result.get().get();
        };
        transcribe(testing::recording("hello")); // starts the helper and loads the model
        std::vector<float> recording;
        recording.reserve(static_cast<std::size_t>(state.range(0)) * testing::sampleRate);
        while (recording.size() < recording.capacity())
            recording.insert(recording.end(), minute.begin(),
                             minute.begin() + static_cast<std::ptrdiff_t>(std::min(minute.size(), recording.capacity() - recording.size())));
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak counts from here
        state.ResumeTiming();
        const auto result = transcribe(std::move(recording));
        state.PauseTiming();
        if (result.primary.text.empty()) state.SkipWithError("nothing recognised");
        state.counters["clientPeak_MB"] = peakMB("self");
        state.counters["helperPeak_MB"] = peakMB(lastStartedHelper(logStart));
        engine.stop();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(longRecording)->ArgName("seconds")->Arg(3600)->Arg(7200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(readinessBehindTheLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(helperStatusRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(helperTranscribe)->ArgName("seconds")->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(inProcessTranscribe)->ArgName("seconds")->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
