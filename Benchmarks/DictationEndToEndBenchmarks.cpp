// One dictation on a private desktop with a private audio server (scripts/bench.sh runs this program
// inside with-pulseaudio.sh and with-desktop.sh): from the release of the dictation key to the moment
// corvane-test-fields saw the text change, beside the recognizer's own time on the same audio. The
// difference is what the controller, the helper's exchange and the insertion add to recognition; what
// the controller does after the insertion (the history write) is left out. The same into a Chromium
// page's textarea, which is pasted into: the page tells a server of the benchmark's when its text
// changed, so that figure holds the page's report over loopback too. One slow dictation (a disk stall)
// moves a mean by tens of milliseconds, so the median and the 90th percentile of the dictations are
// reported too. And from the press of the key to the listening pill on the screen.
// And the longest time the GUI thread goes without handling events during one dictation: on the real
// desktop, and with a focus or an audio server that takes 2 s for every question (doubles), where the
// GUI thread must go on all the same (goal: under 16 ms for each).

#include "Tarvish/DesktopDictation.h"

#include "Support/BrowserPage.h"
#include "Support/GtkTestWindow.h"
#include "Support/EventLoopWatch.h"
#include "Support/FakeAccessibility.h"
#include "Support/FakeAudioHardware.h"
#include "Support/FakeAudioInput.h"
#include "Support/FakeKeyEventSource.h"
#include "Support/FakePlaybackStreams.h"
#include "Support/InMemoryClipboard.h"
#include "Support/ManualExecutor.h"
#include "Support/RecordingKeySynthesizer.h"
#include "Support/RecordingSoundOutput.h"
#include "Support/ScriptedSpeechClient.h"
#include "Support/VirtualClock.h"
#include "Tarvish/HUD/HUDPanel.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// The value below which `share` of the sorted `values` lie (the nearest rank).
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The one desktop of the program, ready; none (and the benchmark skipped) when it cannot be.
testing::DesktopDictation* desktop(benchmark::State& state) {
    static testing::DesktopDictation* shared = [] {
        testing::prepareDesktopDictationFolders();
        return new testing::DesktopDictation;
    }();
    if (auto problem = shared->ready()) {
        state.SkipWithError(problem->c_str());
        return nullptr;
    }
    return shared;
}

// Where one benchmark's dictations go: `prepare` puts the focus there before each and says the text it
// holds (nothing when the focus could not be put there); `value` reads its text now; `changedAt` tells
// when the text last changed, where the target knows it (else the moment the change is seen counts).
struct Target {
    std::function<std::optional<std::string>()> prepare;
    std::function<std::string()> value;
    std::function<std::optional<Steady::time_point>()> changedAt;
};

// Each dictation of "hello" timed from the key's release to the text's arrival in `target`.
void timeKeyReleaseTo(benchmark::State& state, testing::DesktopDictation& dictation, const Target& target) {
    const auto hello = testing::recording("hello");
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto before = target.prepare();
        if (!before) {
            state.SkipWithError("the focus could not be put in place");
            break;
        }
        if (!dictation.pressAndSay(hello)) {
            state.SkipWithError("recording did not start");
            break;
        }
        const auto released = Steady::now();
        dictation.keyboard.release(testing::controlRightKey);
        if (!testing::pumpUntil([&] { return target.value() != *before; }, 30000)) {
            state.SkipWithError("the text never arrived");
            break;
        }
        const std::optional<Steady::time_point> arrived = target.changedAt ? target.changedAt() : Steady::now();
        if (!arrived) {
            state.SkipWithError("the target did not say when its text changed");
            break;
        }
        const double seconds = std::chrono::duration<double>(*arrived - released).count();
        state.SetIterationTime(seconds);
        milliseconds.push_back(seconds * 1000);
        dictation.is(DictationController::Activity::idle, 5000);
        testing::pumpFor(1200); // the outcome message goes
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p90_ms"] = percentile(milliseconds, 0.9);
}

void KeyReleaseToTextInField(benchmark::State& state) {
    auto* desk = desktop(state);
    if (!desk) return;
    auto& fields = desk->fields;
    timeKeyReleaseTo(state, *desk, {[&]() -> std::optional<std::string> {
                                        fields.ask("select plain 0 0");
                                        fields.focus("plain");
                                        return fields.value("plain");
                                    },
                                    [&] { return fields.value("plain"); }, [&] { return fields.changedAt("plain"); }});
}
BENCHMARK(KeyReleaseToTextInField)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void KeyReleaseToTextInBrowser(benchmark::State& state) {
    auto* desk = desktop(state);
    if (!desk) return;
    testing::BrowserPage page;
    testing::TestBrowser browser(testing::TestBrowser::Accessibility::browsersChoice, page.url());
    if (!page.loaded(std::chrono::seconds(60))) {
        state.SkipWithError("the page never loaded");
        return;
    }
    timeKeyReleaseTo(state, *desk, {[&]() -> std::optional<std::string> {
                                        if (!page.prepare("area", "") ||
                                            !testing::pumpUntil([&] { return testing::focusWindowOf(browser.pid()); }, 5000))
                                            return std::nullopt;
                                        return "";
                                    },
                                    [&] { return page.value("area"); }, [&] { return page.changedAt("area"); }});
    testing::focusWindowOf(desk->fields.pid()); // where the other benchmarks expect the focus
}
BENCHMARK(KeyReleaseToTextInBrowser)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Into a GTK 3 window's entry on the accessibility bus; the arrival is seen by asking the window, so
// the figure holds one answer of the window's too.
void KeyReleaseToTextInGtk3Window(benchmark::State& state) {
    auto* desk = desktop(state);
    if (!desk) return;
    testing::GtkTestWindow window(3);
    timeKeyReleaseTo(state, *desk, {[&]() -> std::optional<std::string> {
                                        testing::pumpUntil([&] { return testing::focusWindowOf(window.pid()); }, 5000);
                                        window.focus("entry");
                                        return window.value("entry");
                                    },
                                    [&] { return window.value("entry"); }, {}});
    testing::focusWindowOf(desk->fields.pid());
}
BENCHMARK(KeyReleaseToTextInGtk3Window)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Notes the first paint of any widget of a window after it is armed.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget& window) {
        window.installEventFilter(this);
        for (QWidget* child : window.findChildren<QWidget*>()) child->installEventFilter(this);
    }
    std::optional<Steady::time_point> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) painted = Steady::now();
        return false;
    }
};

QWidget* hudWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == QStringLiteral("Corvane HUD")) return window;
    return nullptr;
}

// From the press of the dictation key to the first paint of the listening pill, while the text field
// of another application has the focus; the press is then cancelled with Escape.
void KeyPressToListeningPill(benchmark::State& state) {
    auto* desk = desktop(state);
    if (!desk) return;
    auto& dictation = *desk;
    QWidget* hud = hudWindow();
    if (!hud) {
        state.SkipWithError("no HUD window");
        return;
    }
    for (auto _ : state) {
        dictation.fields.focus("plain");
        FirstPaint paint(*hud);
        const auto pressed = Steady::now();
        dictation.keyboard.press(testing::controlRightKey);
        if (!testing::pumpUntil([&] { return paint.painted.has_value(); }, 5000)) {
            state.SkipWithError("the pill was never drawn");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*paint.painted - pressed).count());
        dictation.is(DictationController::Activity::recording, 5000);
        dictation.keyboard.tap(testing::escapeKey);
        dictation.keyboard.release(testing::controlRightKey);
        dictation.is(DictationController::Activity::idle, 5000);
        testing::pumpUntil([&] { return dictation.desk.hud().model().phase().kind() == HUDPhase::Kind::hidden; }, 5000);
    }
}
BENCHMARK(KeyPressToListeningPill)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The longest gap in the GUI thread's event handling over one whole dictation on the real desktop.
void LongestGUIStallDuringADictation(benchmark::State& state) {
    auto* desk = desktop(state);
    if (!desk) return;
    auto& dictation = *desk;
    const auto hello = testing::recording("hello");
    std::vector<double> stalls;
    for (auto _ : state) {
        dictation.fields.ask("select plain 0 0");
        dictation.fields.focus("plain");
        const std::string before = dictation.fields.value("plain");
        testing::EventLoopWatch watch({}, testing::EventLoopWatch::Judging::measureOnly);
        if (!dictation.pressAndSay(hello)) {
            state.SkipWithError("recording did not start");
            break;
        }
        dictation.keyboard.release(testing::controlRightKey);
        if (!testing::pumpUntil([&] { return dictation.fields.value("plain") != before; }, 30000) ||
            !dictation.is(DictationController::Activity::idle, 5000)) {
            state.SkipWithError("the text never arrived");
            break;
        }
        stalls.push_back(static_cast<double>(watch.longestStall().count()));
        testing::pumpFor(1200); // the outcome message goes
    }
    state.counters["stall_ms"] = percentile(stalls, 0.5);
    state.counters["worst_stall_ms"] = percentile(stalls, 1.0);
}
BENCHMARK(LongestGUIStallDuringADictation)->Iterations(5)->Unit(benchmark::kMillisecond);

// The controller on the real GUI thread with its real HUD, over a focus (argument 0) or an audio server
// (argument 1) that takes 2 s for every question. The slow focus delays the dictation; the slow server
// keeps the start past its bound, so the dictation ends with the HUD saying the server does not answer.
class SlowDesktop {
public:
    explicit SlowDesktop(bool slowAudio) {
        hardware.setDevices(AudioDirection::input, {device(1, "mic")});
        hardware.setDevices(AudioDirection::output, {device(2, "speaker")});
        hardware.setDefault(AudioDirection::input, "mic");
        hardware.setDefault(AudioDirection::output, "speaker");
        workspace.frontmost = RunningApplication{4100, "Editor", "org.example.Editor", "notes.txt"};
        field->editable = true;
        field->caret = 0;
        accessibility.focusOfApplication[4100] = field;
        app.current.playSounds = false;
        if (slowAudio)
            hardware.answerAfter(slowAnswer);
        else
            accessibility.answerDelay = slowAnswer;
    }

    static constexpr std::chrono::milliseconds slowAnswer{2000};

    // One dictation, from the press to its outcome; false when it did not end in time.
    bool dictate() {
        controller.begin(false);
        const bool recording = testing::pumpUntil([&] { return input.openStreams() > 0 || controller.activity() == Activity::idle; }, 15000);
        if (!recording || controller.activity() == Activity::idle) return recording;
        input.deliver(std::vector<float>(16000, 0.2f));
        testing::pumpFor(100);
        controller.finish();
        if (!testing::pumpUntil([&] { return !engine.pending.empty(); }, 15000)) return false;
        engine.answer("hello");
        return testing::pumpUntil([&] { return controller.activity() == Activity::idle; }, 15000);
    }

    using Activity = DictationController::Activity;
    static AudioDeviceRecord device(std::uint32_t id, std::string uid) {
        AudioDeviceRecord record;
        record.id = id;
        record.uid = uid;
        record.name = uid;
        record.channels = 1;
        record.sampleRate = 48000;
        record.volume = 1;
        record.muted = false;
        return record;
    }

    testing::TemporaryFolder folder;
    QtMainThreadExecutor mainThread;
    testing::FakeDictationModel app{folder.path(), mainThread};
    testing::ScriptedSpeechClient engine;
    DictationEngine pipeline{std::make_shared<Rewriter>(std::nullopt, RewriteModel::haiku)};
    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    testing::FakePlaybackStreams streams;
    testing::RecordingSoundOutput soundOutput;
    testing::VirtualClock keyClock;
    testing::ManualExecutor keyThread;
    testing::FakeKeyEventSource keyboard{keyClock, keyThread};
    testing::FakeAccessibility accessibility;
    testing::FakeWorkspace workspace;
    testing::InMemoryClipboard clipboard;
    testing::RecordingKeySynthesizer keys;
    std::shared_ptr<testing::FakeElement> field = testing::FakeElement::make("text", "");
    AudioRecorder recorder{hardware, input, mainThread};
    OutputMuter muter{hardware, folder.path() / "muted-output.json"};
    OtherAppsMuter others{streams, folder.path() / "muted-streams.json"};
    Sounds sounds{soundOutput, tarvish::testing::buildTree::resources, folder.path() / "cache", mainThread};
    HotkeyMonitor hotkey{keyboard};
    FocusedElement focus{accessibility, workspace};
    TextInserter inserter{focus, clipboard, keys, SystemClock::shared(), mainThread, desktopWorker};
    HUDController hud{SystemClock::shared(), mainThread, MotionPreference::system(),
                      HUDPanel::factory(SystemClock::shared(), MotionPreference::system())};
    // After the pieces their tasks use, before the controller that posts them.
    SerialQueue quiet{"benchmark.quiet"};
    SerialQueue pipelineWorker{"benchmark.pipeline"};
    SerialQueue desktopWorker{"benchmark.desktop"};
    SerialQueue keeping{"benchmark.kept"};
    DictationController controller{DictationController::Parts{
        app, engine, pipeline, pipelineWorker, keeping, hud, recorder, muter, others, quiet, desktopWorker, hardware, sounds,
        hotkey, focus, workspace, inserter, nullptr, SystemClock::shared(), mainThread, "app.corvane.Corvane",
        [] { return false; }}};
};

void LongestGUIStallWithASlowDesktop(benchmark::State& state) {
    if (!desktop(state)) return;
    SlowDesktop slow(state.range(0) == 1);
    std::vector<double> stalls;
    for (auto _ : state) {
        {
            testing::EventLoopWatch watch({}, testing::EventLoopWatch::Judging::measureOnly);
            if (!slow.dictate()) {
                state.SkipWithError("the dictation did not end");
                break;
            }
            stalls.push_back(static_cast<double>(watch.longestStall().count()));
        }
        // A start the slow server refused leaves its questions on the worker: the next one starts after.
        slow.desktopWorker.sync([] {});
        testing::pumpFor(1500); // the outcome message goes
    }
    state.counters["stall_ms"] = percentile(stalls, 0.5);
    state.counters["worst_stall_ms"] = percentile(stalls, 1.0);
}
BENCHMARK(LongestGUIStallWithASlowDesktop)->ArgName("slowAudio")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The helper's recognition of the same recording, as the controller asks for it.
void RecognizerOnTheSameAudio(benchmark::State& state) {
    auto* desk = desktop(state);
    if (!desk) return;
    auto& dictation = *desk;
    const auto hello = testing::recording("hello");
    double recognizerSeconds = 0;
    for (auto _ : state) {
        std::optional<SpeechClient::Outcome<SpeechClient::Transcription>> result;
        const auto start = Steady::now();
        dictation.engine.transcribe(hello, false, 1.0, std::nullopt, std::nullopt, nullptr,
                                    [&](auto outcome) { result = std::move(outcome); });
        if (!testing::pumpUntil([&] { return result.has_value(); }, 30000) || result->failure) {
            state.SkipWithError("recognition failed");
            break;
        }
        state.SetIterationTime(secondsSince(start));
        recognizerSeconds += result->value->primary.seconds;
    }
    state.counters["recognizer_s"] = benchmark::Counter(recognizerSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(RecognizerOnTheSameAudio)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvish
