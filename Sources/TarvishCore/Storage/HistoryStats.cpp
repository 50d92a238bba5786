/*
 * Totals the entries in memory from one recent() listing, so the summing needs no further turn of
 * the store's queue.
 */
#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/WordCount.h"

namespace tarvish {

HistoryStats HistoryStore::stats(TimePoint since) {
    Stats stats;
    for (const auto& item : recent(100'000)) {
        // An entry created exactly at `since` still counts.
        if (item.createdAt < since) continue;
        ++stats.count;
        stats.words += WordCount::count(item.text);
        stats.seconds += item.durationSeconds;
    }
    return stats;
}

} // namespace tarvish
