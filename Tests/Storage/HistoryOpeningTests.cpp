// Opening a long history of an earlier layout, as the application does at start-up, and searching it
// while the store catches its indexes up.
#include "Storage/HistoryFixture.h"
#include "Storage/HistoryLayouts.h"

#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/HistoryStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tarvish;
using namespace tarvish::testing;
namespace fs = std::filesystem;

namespace {

constexpr int entries = 20'000;
constexpr int pageSize = 200;

// The newest page of the entries that hold the searched words: every seventh.
std::vector<std::string> newestArchived() {
    std::vector<std::string> ids;
    for (int i = (entries - 1) / 7 * 7; i >= 0 && ids.size() < pageSize; i -= 7) ids.push_back("E" + std::to_string(i));
    return ids;
}

std::string insertEntries() {
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(entries - 1) +
           ") INSERT INTO history (id, created_at, text, raw_text, duration, latency, outcome)"
           " SELECT 'E' || i, 1000 + i, CASE WHEN i % 7 = 0 THEN '已归档 archived 第' || i || '条'"
           " ELSE replace(printf('%.5c', '_'), '_', '今天下午三点和团队开会讨论第' || i || '版的发布计划，顺便确认 release notes 和测试安排。') END,"
           " '今天下午三点和团队开会讨论第' || i || '版的发布计划', 4, 1, 'ok' FROM n;";
}

// Holds each batch of the catch-up until the test lets it go, noting the thread that handed it over.
class HeldBatches final : public Executor {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        batches_.push_back({std::move(task), std::this_thread::get_id()});
    }
    size_t held() const {
        std::lock_guard lock(mutex_);
        return batches_.size();
    }
    // Puts the oldest held batch on the store's queue; the next is handed over once it ran.
    std::thread::id release() {
        Batch batch;
        {
            std::lock_guard lock(mutex_);
            if (batches_.empty()) return {};
            batch = std::move(batches_.front());
            batches_.pop_front();
        }
        batch.task();
        return batch.from;
    }

private:
    struct Batch {
        Task task;
        std::thread::id from;
    };
    mutable std::mutex mutex_;
    std::deque<Batch> batches_;
};

// The ids a search finds. It is asked on a thread of its own, so that a search waiting for the held
// catch-up fails the test (the batches are then let go) instead of hanging it; the bound is far above
// any search's time.
std::vector<std::string> foundWhileHeld(HistoryStore& store, HeldBatches& batches, const std::string& search) {
    auto answer = std::async(std::launch::async, [&] {
        std::vector<std::string> ids;
        for (const auto& item : store.recent(pageSize, search)) ids.push_back(item.id);
        return ids;
    });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a search for \"" << search << "\" waited for the catch-up";
        while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) batches.release();
    }
    return answer.get();
}

} // namespace

// The store comes up at once and brings the layout up to date on its queue; the index the file lacks
// is built there in batches, and searches between the batches find every entry they should, without
// waiting for the rest of the catch-up.
TEST(HistoryOpening, ALongHistoryOfAnEarlierLayoutIsSearchableBetweenTheBatchesOfItsCatchUp) {
    struct Layout {
        const char* name;
        std::string sql;
        bool lacksAnIndex;
    };
    const Layout layouts[] = {
        {"indexed for long searches only", std::string(tableWithoutRatings) + trigramIndex + trigramIndexTrigger, true},
        {"indexed by triggers that need our tokenizer",
         std::string(tableWithoutRatings) + trigramIndex + shortSearchIndex + triggersWritingBothIndexes, false},
    };
    const auto caller = std::this_thread::get_id();
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TemporaryFolder folder;
        fs::create_directories(folder / "History");
        const fs::path file = folder / "History" / "history.sqlite";
        runSQL(file, layout.sql + insertEntries());

        HeldBatches batches;
        auto store = std::make_unique<HistoryStore>(folder / "History", &batches);
        // As the user types on the history page: the first search comes after the opening on the queue.
        EXPECT_EQ(foundWhileHeld(*store, batches, "归档"), newestArchived());
        EXPECT_EQ(foundWhileHeld(*store, batches, "archived"), newestArchived());
        ASSERT_EQ(batches.held(), layout.lacksAnIndex ? 1u : 0u) << "the catch-up did not wait for its turn";
        EXPECT_EQ(indexesCaughtUp(file), !layout.lacksAnIndex) << "the first search waited for the whole catch-up";
        int released = 0;
        while (batches.held() > 0) {
            EXPECT_NE(batches.release(), caller) << "the catch-up was started on the caller's thread";
            ++released;
            // The batch ran before the searches on the queue, and handed over the next before it ended.
            EXPECT_EQ(foundWhileHeld(*store, batches, "归档"), newestArchived());
            EXPECT_EQ(foundWhileHeld(*store, batches, "archived"), newestArchived());
        }
        if (layout.lacksAnIndex) {
            EXPECT_GT(released, 1) << "the catch-up came in one piece";
        }
        EXPECT_TRUE(indexesCaughtUp(file));
        EXPECT_EQ(foundWhileHeld(*store, batches, "档"), newestArchived());
        store.reset();
        runSQL(file, checkIndexes);
    }
}
