// The history page searches as the user types, so a search over a long history has to fit well inside
// one frame; a backup import may bring a long history at once; maintenance runs every hour over every
// entry that kept its recording. Every statement runs on the store's queue while the caller waits, so
// the figures are wall time.
#include "Storage/HistoryLayouts.h"
#include "Support/EventLoopWatch.h"
#include "Support/TemporaryFolder.h"
#include "Tarvish/AppModelHarness.h"
#include "TarvishCore/Storage/CharacterGrams.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Support/UnixTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

using namespace tarvish;

namespace {

constexpr double start = 1'800'000'000;
constexpr int longHistory = 100'000;
// The oldest entries hold words no newer one has.
constexpr int archivedEntries = 1'000;

HistoryItem dictation(int i) {
    const std::string n = std::to_string(i);
    const std::string archived = i < archivedEntries ? "已归档 archived" : "";
    return {.id = "ITEM-" + n,
            .createdAt = UnixTime::date(start + i),
            .text = "今天下午三点和团队开会讨论第" + n + "版的发布计划，顺便确认 release notes 和测试安排。" + archived,
            .rawText = "今天下午三点和团队开会讨论第" + n + "版的发布计划顺便确认release notes和测试安排",
            .appName = "Editor",
            .bundleID = "org.example.editor",
            .durationSeconds = 4.2,
            .latencySeconds = 0.8,
            .outcome = "ok"};
}

// A history database of `count` entries as another machine's export would hold them, written in one
// transaction.
std::filesystem::path exportedHistory(const testing::TemporaryFolder& folder, int count) {
    const auto file = folder / "exported.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE history (id TEXT PRIMARY KEY, created_at REAL NOT NULL, text TEXT NOT NULL,"
                 " raw_text TEXT NOT NULL, app_name TEXT, bundle_id TEXT, duration REAL NOT NULL, latency REAL NOT NULL,"
                 " outcome TEXT NOT NULL, audio_file TEXT, rating INTEGER NOT NULL DEFAULT 0); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO history VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, 0)", -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        const HistoryItem item = dictation(i);
        sqlite3_bind_text(insert, 1, item.id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, UnixTime::seconds(item.createdAt));
        sqlite3_bind_text(insert, 3, item.text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, item.rawText.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, item.appName->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, item.bundleID->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 7, item.durationSeconds);
        sqlite3_bind_double(insert, 8, item.latencySeconds);
        sqlite3_bind_text(insert, 9, item.outcome.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
}

// One store of 100,000 entries, shared by the benchmarks that read it.
struct LongHistory {
    LongHistory() : store(folder / "History") { store.importDatabase(exportedHistory(folder, longHistory)); }
    testing::TemporaryFolder folder;
    HistoryStore store;
};

HistoryStore& longHistoryStore() {
    static LongHistory history;
    return history.store;
}

// One dictation stored, as the dictation controller stores it: its own transaction, synced to disk.
void historyAddEntry(benchmark::State& state) {
    testing::TemporaryFolder folder;
    HistoryStore store(folder / "History");
    int i = 0;
    for (auto _ : state) store.add(dictation(i++));
}

void historyImport100kEntries(benchmark::State& state) {
    testing::TemporaryFolder source;
    const auto exported = exportedHistory(source, longHistory);
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<testing::TemporaryFolder>();
        auto store = std::make_unique<HistoryStore>(*target / "History");
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->importDatabase(exported));
        state.PauseTiming();
        store.reset();
        target.reset();
        state.ResumeTiming();
    }
}

void historyListNewest200(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200));
}

// 1,111 entries match.
void historySearchSome(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("第99")));
}

// The worst case without an index: nothing matches, so every row is read.
void historySearchNoMatch(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("100%_absent")));
}

// Every entry matches.
void historySearchEveryEntry(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("release")));
}

// Searches of one and two characters, as the page searches on the first keystrokes, that match nothing.
void historySearchOneCharacter(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("鑫")));
}

void historySearchTwoCharacters(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("无关")));
}

void historySearchOneLatinCharacter(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("q")));
}

void historySearchTwoLatinCharacters(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("zq")));
}

// A common word that only the oldest 1,000 entries hold, so a scan newest first reads nearly every row.
void historySearchOldOnly(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("archived")));
}

void historySearchOldOnlyTwoCharacters(benchmark::State& state) {
    auto& store = longHistoryStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(200, std::string("归档")));
}

// The same search as plain SQLite full-text search on the store's own file and trigram index: the mark
// the store's search is held to.
void historySearchOldOnlyPlainFTS5(benchmark::State& state) {
    auto& store = longHistoryStore();
    sqlite3* db = nullptr;
    sqlite3_open_v2((store.directory() / "history.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* search = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome,"
                       " audio_file, rating FROM history WHERE rowid IN (SELECT rowid FROM history_search"
                       " WHERE history_search MATCH '\"archived\"') ORDER BY created_at DESC LIMIT 200",
                       -1, &search, nullptr);
    for (auto _ : state) {
        int rows = 0;
        while (sqlite3_step(search) == SQLITE_ROW) ++rows;
        sqlite3_reset(search);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(search);
    sqlite3_close(db);
}

// The long history as an earlier build left it: with both indexes written by triggers that need our
// tokenizer (the build before), or with long searches indexed only (the one before that).
enum class EarlierLayout { triggersWritingBothIndexes, trigramIndexOnly };

struct EarlierHistory {
    explicit EarlierHistory(EarlierLayout layout) {
        const auto file = folder / "history.sqlite";
        longHistoryStore().exportDatabase(file);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        registerCharacterGrams(db);
        const std::string back =
            layout == EarlierLayout::triggersWritingBothIndexes
                ? std::string(testing::backToTriggersWritingBothIndexes) + testing::triggersWritingBothIndexes
                : std::string(testing::backToTriggersWritingBothIndexes) + "DROP TABLE history_grams;" +
                      testing::trigramIndexTrigger;
        sqlite3_exec(db, back.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    testing::TemporaryFolder folder;
};

// The earlier history of the benchmark's argument, which names it in the benchmark's label.
const EarlierHistory& earlierHistory(benchmark::State& state) {
    const auto layout = static_cast<EarlierLayout>(state.range(0));
    static EarlierHistory both(EarlierLayout::triggersWritingBothIndexes);
    static EarlierHistory trigramOnly(EarlierLayout::trigramIndexOnly);
    state.SetLabel(layout == EarlierLayout::triggersWritingBothIndexes ? "both indexes by triggers"
                                                                       : "long searches indexed only");
    return layout == EarlierLayout::triggersWritingBothIndexes ? both : trigramOnly;
}

// Opening the long history of an earlier layout, as at the first start after an update: the time until
// the first search is answered. What the indexes lack is indexed afterwards, on the store's queue.
void historyOpenEarlierLayoutUntilFirstSearch(benchmark::State& state) {
    const EarlierHistory& earlier = earlierHistory(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<testing::TemporaryFolder>();
        std::filesystem::create_directories(*target / "History");
        std::filesystem::copy_file(earlier.folder / "history.sqlite", *target / "History" / "history.sqlite");
        state.ResumeTiming();
        auto store = std::make_unique<HistoryStore>(*target / "History");
        benchmark::DoNotOptimize(store->recent(200, std::string("归档")));
        state.PauseTiming();
        store.reset();
        target.reset();
        state.ResumeTiming();
    }
}

// The first start of the application over that history, as after an update: the longest the GUI thread
// goes without processing events from the model's construction until the start's reads of the history
// (the newest entry, the launch's maintenance) have answered. The goal is one frame, 16 ms; each
// iteration's time is that longest stall.
void historyFirstStartOverEarlierLayoutLongestStall(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "corvane-benchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv); // never destroyed, as in the tests
    (void)application;
    const EarlierHistory& earlier = earlierHistory(state);
    for (auto _ : state) {
        testing::AppModelHarness home;
        std::filesystem::create_directories(home.support / "History");
        const auto file = home.support / "History" / "history.sqlite";
        std::filesystem::copy_file(earlier.folder / "history.sqlite", file);
        // As the store left it: in write-ahead mode, which the copy of the export is not.
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::chrono::milliseconds stall{};
        {
            testing::EventLoopWatch watch({}, testing::EventLoopWatch::Judging::measureOnly);
            QTimer::singleShot(0, [&] { home.start(); });
            QElapsedTimer waited;
            waited.start();
            const auto started = [&] {
                return home.model && home.model->lastResult() && home.model->storage() && !home.model->maintaining();
            };
            while (!started() && waited.elapsed() < 120'000) {
                home.main.runUntilIdle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            stall = watch.longestStall();
        }
        state.SetIterationTime(std::chrono::duration<double>(stall).count());
    }
}

void historyMaintain10kRecordings(benchmark::State& state) {
    testing::TemporaryFolder folder;
    HistoryStore store(folder / "History");
    const std::vector<float> samples(1'600, 0.1f); // a tenth of a second
    for (int i = 0; i < 10'000; ++i) {
        auto item = dictation(i);
        item.audioFile = store.saveAudio(samples, item.id);
        store.add(item);
    }
    const HistoryStore::Retention retention{30, 7, 500'000'000}; // the defaults: nothing is due yet
    const auto now = UnixTime::date(start + 20'000);
    for (auto _ : state) benchmark::DoNotOptimize(store.maintain(retention, now, 600, false));
}

} // namespace

BENCHMARK(historyAddEntry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historyImport100kEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(historyListNewest200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchSome)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchEveryEntry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchOneCharacter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchTwoCharacters)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchOneLatinCharacter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchTwoLatinCharacters)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchOldOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchOldOnlyTwoCharacters)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historySearchOldOnlyPlainFTS5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(historyOpenEarlierLayoutUntilFirstSearch)
    ->Arg(static_cast<int>(EarlierLayout::triggersWritingBothIndexes))
    ->Arg(static_cast<int>(EarlierLayout::trigramIndexOnly))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(historyFirstStartOverEarlierLayoutLongestStall)
    ->Arg(static_cast<int>(EarlierLayout::triggersWritingBothIndexes))
    ->Arg(static_cast<int>(EarlierLayout::trigramIndexOnly))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(historyMaintain10kRecordings)->Unit(benchmark::kMillisecond)->UseRealTime();
