// Start-up of the application model in a private home with a long history and a large dictionary:
// from construction to the constructor returning (the work it starts finishes later).
#include "Tarvish/AppModelHarness.h"

#include <benchmark/benchmark.h>

namespace tarvish {
namespace {

void BM_AppModelStartUp(benchmark::State& state) {
    testing::AppModelHarness home;
    {
        HistoryStore history(home.support / "History");
        for (int index = 0; index < 10'000; ++index) {
            HistoryItem item;
            item.id = "ITEM-" + std::to_string(index);
            item.createdAt = home.clock.now() - std::chrono::minutes(index);
            item.text = item.rawText = "第 " + std::to_string(index) + " 条听写 with some English words";
            item.outcome = "inserted";
            history.add(item);
        }
    }
    TarvishSettings settings;
    for (int index = 0; index < 2'000; ++index) settings.dictionary.push_back("Term" + std::to_string(index));
    settings.save(home.defaults);
    for (auto _ : state) {
        home.start();
        state.PauseTiming();
        home.main.runUntil([&] { return home.model->storage().has_value() && !home.model->maintaining(); },
                           std::chrono::seconds(30));
        home.model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppModelStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tarvish
