// Opening a long history of an earlier layout on the GUI thread, as the application does at start-up.
#include "Storage/HistoryFixture.h"
#include "Storage/HistoryLayouts.h"

#include "Support/EventLoopWatch.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/HistoryStore.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

std::vector<std::string> found(HistoryStore& store, const std::string& search) {
    std::vector<std::string> ids;
    for (const auto& item : store.recent(pageSize, search)) ids.push_back(item.id);
    return ids;
}

std::string insertEntries() {
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(entries - 1) +
           ") INSERT INTO history (id, created_at, text, raw_text, duration, latency, outcome)"
           " SELECT 'E' || i, 1000 + i, CASE WHEN i % 7 = 0 THEN '已归档 archived 第' || i || '条'"
           " ELSE replace(printf('%.5c', '_'), '_', '今天下午三点和团队开会讨论第' || i || '版的发布计划，顺便确认 release notes 和测试安排。') END,"
           " '今天下午三点和团队开会讨论第' || i || '版的发布计划', 4, 1, 'ok' FROM n;";
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "corvane-history-opening-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

} // namespace

// The store comes up at once; the index the file lacks is built on the store's queue, while searches
// from the GUI thread keep finding every entry they should.
TEST(HistoryOpening, ALongHistoryOfAnEarlierLayoutOpensWithoutHoldingTheGUIThreadAndIsSearchableThroughout) {
    application();
    struct Layout {
        const char* name;
        std::string sql;
    };
    const Layout layouts[] = {
        {"indexed for long searches only", std::string(tableWithoutRatings) + trigramIndex + trigramIndexTrigger},
        {"indexed by triggers that need our tokenizer",
         std::string(tableWithoutRatings) + trigramIndex + shortSearchIndex + triggersWritingBothIndexes},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TemporaryFolder folder;
        fs::create_directories(folder / "History");
        const fs::path file = folder / "History" / "history.sqlite";
        runSQL(file, layout.sql + insertEntries());

        std::unique_ptr<HistoryStore> store;
        int searches = 0;
        {
            EventLoopWatch watch(std::string("opening a history ") + layout.name);
            QTimer::singleShot(0, [&] { store = std::make_unique<HistoryStore>(folder / "History"); });
            // As the user types on the history page, until the indexes hold every entry.
            QTimer typing;
            typing.setInterval(20);
            QObject::connect(&typing, &QTimer::timeout, [&] {
                if (!store) return;
                ++searches;
                EXPECT_EQ(found(*store, "归档"), newestArchived());
                EXPECT_EQ(found(*store, "archived"), newestArchived());
                if (indexesCaughtUp(file)) QCoreApplication::quit();
            });
            typing.start();
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::quit(); });
            limit.start(60'000);
            QCoreApplication::exec();
        }
        EXPECT_TRUE(indexesCaughtUp(file));
        EXPECT_GT(searches, 0);
        EXPECT_EQ(found(*store, "档"), newestArchived());
        runSQL(file, checkIndexes);
    }
}
