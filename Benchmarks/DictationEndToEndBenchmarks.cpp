// One dictation on a private desktop with a private audio server (scripts/bench.sh runs this program
// inside with-pulseaudio.sh and with-desktop.sh): from the release of the dictation key to the moment
// corvane-test-fields saw the text change, beside the recognizer's own time on the same audio. The
// difference is what the controller, the helper's exchange and the insertion add to recognition; what
// the controller does after the insertion (the history write) is left out. One slow dictation (a disk
// stall) moves a mean by tens of milliseconds, so the median and the 90th percentile of the
// dictations are reported too. And from the press of the key to the listening pill on the screen.

#include "Tarvish/DesktopDictation.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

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

void KeyReleaseToTextInField(benchmark::State& state) {
    auto* desk = desktop(state);
    if (!desk) return;
    auto& dictation = *desk;
    const auto hello = testing::recording("hello");
    std::vector<double> milliseconds;
    for (auto _ : state) {
        dictation.fields.ask("select plain 0 0");
        dictation.fields.focus("plain");
        if (!dictation.pressAndSay(hello)) {
            state.SkipWithError("recording did not start");
            break;
        }
        const std::string before = dictation.fields.value("plain");
        const auto released = Steady::now();
        dictation.keyboard.release(testing::controlRightKey);
        if (!testing::pumpUntil([&] { return dictation.fields.value("plain") != before; }, 30000)) {
            state.SkipWithError("the text never arrived");
            break;
        }
        const auto arrived = dictation.fields.changedAt("plain");
        if (!arrived) {
            state.SkipWithError("the field did not say when its text changed");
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
BENCHMARK(KeyReleaseToTextInField)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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
