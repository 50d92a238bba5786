// Latencies of the dictation front end on a private desktop (scripts/bench.sh runs this program
// through scripts/test-env/with-desktop.sh): from a key press to the hotkey monitor's callback, and
// from an insertion request to the text being in the test application's field, and a context read
// with the caret below a document of 10,000 paragraphs.

#include "Tarvish/Dictation/HotkeyMonitor.h"
#include "TarvishCore/Platform/Linux/X11Clipboard.h"
#include "TarvishCore/Support/SerialQueue.h"
#include "TarvishCore/System/TextInserter.h"

#include "Support/DesktopTestApp.h"
#include "Support/Eventually.h"
#include "Support/ManualExecutor.h"
#include "Support/XTestKeyboard.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int altRight = 108; // right option in Xvfb's keymap

double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

void KeyPressToMonitorCallback(benchmark::State& state) {
    testing::ManualExecutor mainThread;
    auto source = KeyEventSource::system(mainThread);
    HotkeyMonitor monitor(*source);
    monitor.setHotkey(Hotkey{61, 0});
    int changes = 0;
    monitor.onTriggerState = [&](bool) { ++changes; };
    testing::XTestKeyboard keyboard;
    if (!keyboard.isConnected() || !monitor.start()) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        const int before = changes;
        const auto start = Steady::now();
        keyboard.press(altRight);
        if (!mainThread.runUntil([&] { return changes > before; }, 2s)) {
            state.SkipWithError("the press was not seen");
            break;
        }
        state.SetIterationTime(secondsSince(start));
        keyboard.release(altRight);
        mainThread.runUntil([&] { return changes > before + 1; }, 2s);
        monitor.forceIdle();
    }
}
BENCHMARK(KeyPressToMonitorCallback)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Each insertion adds one character at the caret; the time runs until the application shows it.
void InsertRequestToTextInField(benchmark::State& state, bool direct) {
    testing::DesktopTestApp app;
    testing::ManualExecutor mainThread;
    auto accessibility = Accessibility::system();
    auto workspace = Workspace::system();
    auto keys = KeySynthesizer::system();
    FocusedElement focusedElement(*accessibility, *workspace);
    X11Clipboard clipboard(mainThread);
    SerialQueue desktop("bench.desktop");
    TextInserter inserter(focusedElement, clipboard, *keys, SystemClock::shared(), mainThread, desktop);
    const bool reachable = app.isReady() && testing::eventually([&] {
        return focusedElement.focusKind() == FocusedElement::FocusKind::text();
    }, 10s);
    if (!reachable) {
        state.SkipWithError("the test application's fields are not reachable");
        return;
    }
    const std::string field = direct ? "plain" : "stubborn";
    if (!direct) app.focus(field);
    std::string expected;
    for (auto _ : state) {
        expected += "x";
        bool finished = false;
        const auto start = Steady::now();
        inserter.insert("x", std::nullopt, [&](TextInserter::Method) { finished = true; });
        const bool arrived = testing::eventually([&] {
            mainThread.runUntilIdle();
            return app.value(field) == expected;
        }, 5s);
        state.SetIterationTime(secondsSince(start));
        if (!arrived) {
            state.SkipWithError("the text did not arrive");
            break;
        }
        mainThread.runUntil([&] { return finished; }, 5s); // the clipboard is back before the next one
    }
}
BENCHMARK_CAPTURE(InsertRequestToTextInField, direct, true)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertRequestToTextInField, paste, false)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// What a dictation's start waits for, in a window whose long document lies before the field: the
// focused element alone, and the whole context around the caret. As in the running application, the
// accessibility bus is joined before the window comes up, so the focus reaches us as an event rather
// than through a search of the trees.
template <typename Read>
void readInALargeDocument(benchmark::State& state, Read read) {
    auto accessibility = Accessibility::system();
    auto workspace = Workspace::system();
    FocusedElement focusedElement(*accessibility, *workspace);
    if (!accessibility->isEnabled()) {
        state.SkipWithError("no accessibility bus");
        return;
    }
    testing::DesktopTestApp app({"--paragraphs", "10000"});
    if (!app.isReady()) {
        state.SkipWithError("the test application did not come up");
        return;
    }
    app.ask("select plain 0 0");
    bool found = false;
    for (auto _ : state) found = read(focusedElement);
    state.counters["found"] = found ? 1 : 0;
}
void FocusedElementLookupInALargeDocument(benchmark::State& state) {
    readInALargeDocument(state, [](FocusedElement& focused) { return focused.currentHandle().has_value(); });
}
BENCHMARK(FocusedElementLookupInALargeDocument)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void ContextReadInALargeDocument(benchmark::State& state) {
    readInALargeDocument(state, [](FocusedElement& focused) { return focused.context(1500).textBefore.has_value(); });
}
BENCHMARK(ContextReadInALargeDocument)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvish
