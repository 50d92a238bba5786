// The longest time the GUI thread's event loop goes without handling events while a call of a dictation
// meets a peer that does not answer (goal: under 16 ms each). scripts/bench.sh runs this program inside
// with-pulseaudio.sh and with-desktop.sh: the audio server is the real one, stopped with SIGSTOP; the
// microphone that is re-opened behind a stop is a double that answers after 2 s; the clipboard's owner
// during a paste is a helper process, stopped with SIGSTOP or listing formats that it never gives.
#include "Support/ChildProcess.h"
#include "Support/EventLoopWatch.h"
#include "Support/FakeAccessibility.h"
#include "Support/FakeAudioHardware.h"
#include "Support/FakeAudioInput.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Audio/Sounds.h"
#include "TarvishCore/Platform/Linux/X11Clipboard.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Support/SerialQueue.h"
#include "TarvishCore/System/TextInserter.h"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <signal.h>
#include <unistd.h>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using testing::EventLoopWatch;

// Runs `call` from the event loop and keeps the loop running for `settle` after it, or until `done`
// holds; the longest stall of that stretch, in seconds.
double longestStallAround(const std::function<void()>& call, int settle, const std::function<bool()>& done = {}) {
    testing::testApplication();
    EventLoopWatch watch({}, EventLoopWatch::Judging::measureOnly);
    QTimer::singleShot(20, call);
    if (done)
        testing::spinEventLoopUntil(done, settle);
    else
        testing::spinEventLoop(settle);
    return std::chrono::duration<double>(watch.longestStall()).count();
}

// The private audio server's process; none outside with-pulseaudio.sh.
pid_t audioServer() {
    const char* pid = std::getenv("CORVANE_TEST_PULSE_PID");
    return pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
}

// The first dictation sound of the process, whose play has to connect to the server. It must be the
// first benchmark of the program that uses the audio server, and it runs once: later plays find the
// connection made.
void FirstDictationSoundWithTheAudioServerStopped(benchmark::State& state) {
    const pid_t server = audioServer();
    if (server <= 0) return state.SkipWithError("no audio server (run under with-pulseaudio.sh)");
    const auto cache = std::filesystem::temp_directory_path() / ("corvane-bench-sounds-" + std::to_string(getpid()));
    SerialQueue serverQueue("bench.sounds");
    Sounds sounds(systemSoundOutput(), tarvish::testing::buildTree::resources, cache, serverQueue);
    for (auto _ : state) {
        kill(server, SIGSTOP);
        const double stall = longestStallAround([&] { sounds.play(Sounds::Kind::start, SoundTheme::droplet, {}); }, 2500);
        kill(server, SIGCONT);
        state.SetIterationTime(stall);
    }
    serverQueue.sync([] {});
    std::filesystem::remove_all(cache);
}
BENCHMARK(FirstDictationSoundWithTheAudioServerStopped)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

AudioDeviceRecord microphone() {
    AudioDeviceRecord device;
    device.id = 1;
    device.uid = "mic";
    device.name = "mic";
    device.channels = 1;
    device.sampleRate = 48000;
    return device;
}

// The recording is stopped on the GUI thread while the microphone, which went away, is being opened
// again against a server that takes 2 s for every question.
void RecorderStopBehindAReopen(benchmark::State& state) {
    testing::FakeAudioHardware hardware;
    hardware.setDevices(AudioDirection::input, {microphone()});
    hardware.setDefault(AudioDirection::input, "mic");
    testing::FakeAudioInput input{hardware};
    SerialQueue mainThread("bench.levels");
    for (auto _ : state) {
        hardware.answerAfter(0ms);
        AudioRecorder recorder(hardware, input, mainThread);
        recorder.start(std::nullopt, false, false);
        input.deliver(std::vector<float>(1600, 0.1f));
        hardware.answerAfter(2000ms);
        const std::size_t openings = input.openings().size();
        input.endNewestStream();
        std::this_thread::sleep_for(50ms); // the re-open asks its first question
        state.SetIterationTime(longestStallAround([&] { benchmark::DoNotOptimize(recorder.stop()); }, 500));
        state.PauseTiming();
        while (input.openings().size() == openings) std::this_thread::sleep_for(10ms);
        state.ResumeTiming();
    }
}
BENCHMARK(RecorderStopBehindAReopen)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

enum class ClipboardOwner { stopped, listsFormatsOnly };

// A paste of a dictation (its keys reach no field: nothing here takes the text) while the user's
// clipboard is held by an owner that does not answer the snapshot taken before the paste.
void PasteWhileTheClipboardsOwnerDoesNotAnswer(benchmark::State& state, ClipboardOwner kind) {
    testing::testApplication();
    X11Clipboard clipboard(QtMainThreadExecutor::shared());
    if (!clipboard.isConnected()) return state.SkipWithError("no X display (run under with-desktop.sh)");
    testing::FakeAccessibility accessibility;
    testing::FakeWorkspace workspace;
    FocusedElement focus(accessibility, workspace);
    auto keys = KeySynthesizer::system();
    SerialQueue desktop("bench.desktop");
    TextInserter inserter(focus, clipboard, *keys, SystemClock::shared(), QtMainThreadExecutor::shared(), desktop);
    for (auto _ : state) {
        const bool listsOnly = kind == ClipboardOwner::listsFormatsOnly;
        testing::ChildProcess owner(tarvish::testing::buildTree::clipboardOwner, listsOnly ? std::vector<std::string>{"--lists-only"}
                                                                            : std::vector<std::string>{});
        if (owner.readLine(5s) != "ready") return state.SkipWithError("the clipboard's owner did not start");
        if (!listsOnly) kill(owner.pid(), SIGSTOP);
        bool finished = false;
        const double stall = longestStallAround([&] {
            inserter.pasteOrCopy("dictated", std::nullopt, [&](TextInserter::Method) { finished = true; }, {});
        }, 10'000, [&] { return finished; });
        if (!listsOnly) kill(owner.pid(), SIGCONT);
        state.SetIterationTime(stall);
    }
}
BENCHMARK_CAPTURE(PasteWhileTheClipboardsOwnerDoesNotAnswer, stopped, ClipboardOwner::stopped)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PasteWhileTheClipboardsOwnerDoesNotAnswer, listingFormatsOnly, ClipboardOwner::listsFormatsOnly)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvish
