// The longest time the GUI thread's event loop goes without processing events while a page opens, on a
// private X display (scripts/test-env/with-xvfb.sh): the main window's home page over 1,000 history
// entries with recordings, and the dictionary page over 3,000 terms of which 200 were learned. The goal
// is one frame, 16 ms. Each iteration's time is that longest stall.
#include "Support/EventLoopWatch.h"
#include "Tarvish/AppModelHarness.h"
#include "Tarvish/Dictionary/AppModelDictionary.h"
#include "Tarvish/Dictionary/DictionaryTab.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HomeModel.h"
#include "Tarvish/MainWindow/HomeView.h"
#include "Tarvish/MainWindow/MainView.h"
#include "Tarvish/Shell/AppShellModel.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Support/BackgroundTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace tarvish {
namespace {

using testing::AppModelHarness;
using testing::EventLoopWatch;

// Runs the event loop, and what the model posted, for `milliseconds`.
void spin(AppModelHarness& home, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        home.main.runUntilIdle();
        // processEvents returns at once when nothing is pending, so this loop polls instead of
        // sleeping. The 5 ms limit brings it back to the model's queue even while Qt events keep
        // coming. Time is checked only between rounds, so a slow handler can overrun
        // `milliseconds`.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Waits, for up to 60 seconds, until maintenance has ended and the storage figure exists. Both
// benchmarks call it before adding their data, to keep start-up work out of the measured stalls.
void settled(AppModelHarness& home) {
    home.settle([&] { return !home.model->maintaining() && home.model->storage(); }, std::chrono::seconds(60));
}

void MainWindowOpensOverALongHistory(benchmark::State& state) {
    // Qt needs its application object before the first widget is built.
    testing::testApplication();
    AppModelHarness home;
    AppModel& model = home.start();
    settled(home);
    // Five seconds at 16 kHz, 80,000 samples, in step with the durationSeconds of each entry.
    const std::vector<float> recording(5 * 16000, 0.05f);
    for (int index = 0; index < 1'000; ++index) {
        HistoryItem item;
        item.id = "ITEM-" + std::to_string(index);
        // Entries lie one minute apart going back in time, so item 0 is the newest and item 999 is
        // 16 h 39 min older.
        item.createdAt = std::chrono::system_clock::now() - std::chrono::minutes(index);
        item.text = item.rawText = "第 " + std::to_string(index) + " 条听写，明天下午三点开会";
        item.outcome = "ok";
        item.durationSeconds = 5;
        item.audioFile = model.history().saveAudio(recording, item.id);
        model.history().add(item);
    }
    AppShellModel shell(model, home.main);
    for (auto _ : state) {
        // The page factory captures the player by reference, so the player is declared before the
        // view and destroyed after it.
        HistoryPlayer player(systemSoundOutput(), SystemClock::shared(), home.main);
        MainNavigation navigation;
        MainPages pages;
        pages.home = [&](const PageHooks&) -> QWidget* {
            return new HomeView(std::make_unique<HomeModel>(model, home.main, [](Task task) { runInBackground(std::move(task)); }),
                                player);
        };
        // Created ahead of the view, so that the view's constructor and first showing fall within
        // the watch's life.
        EventLoopWatch watch({}, EventLoopWatch::Judging::measureOnly);
        MainView view(shell, navigation, pages, PageHooks{[] {}, [] {}});
        view.resize(1040, 700);
        view.show();
        spin(home, 3'000);
        state.SetIterationTime(std::chrono::duration<double>(watch.longestStall()).count());
    }
}
// Manual time reports the stall and not the 3 seconds of spinning. The count is fixed because the
// library otherwise repeats until the reported times add up to its minimum: at 16 ms a stall, half
// a second would take over 30 openings. The result is the mean of three stalls, not the worst.
BENCHMARK(MainWindowOpensOverALongHistory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void DictionaryPageOpensOverALargeDictionary(benchmark::State& state) {
    testing::testApplication();
    AppModelHarness home;
    AppModel& model = home.start();
    settled(home);
    // 2,800 plain terms here and 200 learned ones below make the 3,000.
    home.edit([](TarvishSettings& settings) {
        for (int index = 0; index < 2'800; ++index) settings.dictionary.push_back("Term" + std::to_string(index));
    });
    // One call per term gives each learned term a sentence of its own.
    for (int index = 0; index < 200; ++index)
        model.addTerms({"Learned" + std::to_string(index)}, TermOrigin::Source::usage, {"说过 Learned" + std::to_string(index)});
    for (auto _ : state) {
        EventLoopWatch watch({}, EventLoopWatch::Judging::measureOnly);
        // The model and its terms stay across iterations; only the page is built anew, again after
        // the watch has started.
        DictionaryTab page(std::make_shared<AppModelDictionary>(model), home.main);
        page.resize(760, 720);
        page.show();
        spin(home, 1'500);
        state.SetIterationTime(std::chrono::duration<double>(watch.longestStall()).count());
    }
}
BENCHMARK(DictionaryPageOpensOverALargeDictionary)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvish
