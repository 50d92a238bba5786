// The history page searches as the user types, so a search over a long history has to fit well inside
// one frame; maintenance runs every hour over every entry that kept its recording.
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Support/UnixTime.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarvish;

namespace {

constexpr double start = 1'800'000'000;

HistoryItem dictation(int i) {
    const std::string n = std::to_string(i);
    return {.id = "ITEM-" + n,
            .createdAt = UnixTime::date(start + i),
            .text = "今天下午三点和团队开会讨论第" + n + "版的发布计划，顺便确认 release notes 和测试安排。",
            .rawText = "今天下午三点和团队开会讨论第" + n + "版的发布计划顺便确认release notes和测试安排",
            .appName = "Editor",
            .bundleID = "org.example.editor",
            .durationSeconds = 4.2,
            .latencySeconds = 0.8,
            .outcome = "ok"};
}

// One store of `count` entries, shared by the benchmarks that read it.
struct FilledHistory {
    explicit FilledHistory(int count, bool recordings = false) : store(folder / "History") {
        const std::vector<float> samples(1'600, 0.1f); // a tenth of a second
        for (int i = 0; i < count; ++i) {
            auto item = dictation(i);
            if (recordings) item.audioFile = store.saveAudio(samples, item.id);
            store.add(item);
        }
    }
    testing::TemporaryFolder folder;
    HistoryStore store;
};

FilledHistory& hundredThousand() {
    static FilledHistory history(100'000);
    return history;
}

void historyInsert100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto history = std::make_unique<FilledHistory>(0);
        state.ResumeTiming();
        for (int i = 0; i < 100'000; ++i) history->store.add(dictation(i));
        state.PauseTiming();
        history.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}

void historyRecentPage(benchmark::State& state) {
    auto& store = hundredThousand().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200));
}

void historySearchFound(benchmark::State& state) {
    auto& store = hundredThousand().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("第99")));
}

// The worst case: nothing matches, so every row is read.
void historySearchNothing(benchmark::State& state) {
    auto& store = hundredThousand().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("100%_absent")));
}

void historyMaintain10kRecordings(benchmark::State& state) {
    FilledHistory history(10'000, true);
    const HistoryStore::Retention retention{30, 7, 500'000'000}; // the defaults: nothing is due yet
    const auto now = UnixTime::date(start + 20'000);
    for (auto _ : state) benchmark::DoNotOptimize(history.store.maintain(retention, now, 600, false));
}

} // namespace

BENCHMARK(historyInsert100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(historyRecentPage)->Unit(benchmark::kMillisecond);
BENCHMARK(historySearchFound)->Unit(benchmark::kMillisecond);
BENCHMARK(historySearchNothing)->Unit(benchmark::kMillisecond);
BENCHMARK(historyMaintain10kRecordings)->Unit(benchmark::kMillisecond);
