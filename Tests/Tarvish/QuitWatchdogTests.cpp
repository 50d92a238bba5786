// The quit's last resort, in a process of its own whose history waits behind another program's lock: the
// process ends within the bound, a half-written export does not outlive it, and the edits its history
// still had queued are carried out by the next start.

#include "Tarvish/Shell/QuitWatchdog.h"

#include "HistoryLock.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

HistoryItem entry(const std::string& id) {
    return {.id = id, .createdAt = std::chrono::system_clock::now(), .text = "text " + id, .rawText = "raw",
            .outcome = "raw"};
}

TEST(QuitWatchdog, EndsAStuckQuitKeepingWhatTheHistoryStillHadQueuedAndNoTemporaryFile) {
    // The process is forked where it stands: the child works in this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::TemporaryFolder folder;
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1); // where the export's scratch copy goes
    const fs::path history = folder / "History";
    {
        HistoryStore store(history);
        store.add(entry("KEPT"));
        store.add(entry("DELETED"));
    }
    const fs::path exported = folder / "backup.corvanebackup";
    EXPECT_EXIT(
        {
            HistoryStore store(history);
            testing::HistoryLock lock(history / "history.sqlite"); // as a backup tool would hold it
            store.setRating("KEPT", 1);
            store.deleteItem("DELETED");
            // An export being written as the quit began: its scratch copy of the history, and the archive.
            ScratchFolder scratch("corvane-export-");
            Files::writeAtomically(scratch / "history.sqlite", "a copy of the history");
            Files::Replacement partial(exported);
            QuitWatchdog::arm(1s, 3, store.queuedEdits());
            std::this_thread::sleep_for(30s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "the quit took too long");

    for (const auto& file : fs::directory_iterator(folder.path()))
        EXPECT_NE(file.path().extension(), ".tmp") << file.path() << " outlived the process";
    EXPECT_FALSE(fs::exists(exported));
    EXPECT_TRUE(fs::is_empty(ScratchFolder::parent())) << "the scratch copy of the history outlived the process";
    HistoryStore next(history);
    const auto rows = next.recent(10);
    ASSERT_EQ(rows.size(), 1u) << "the deletion was carried out";
    EXPECT_EQ(rows[0].id, "KEPT");
    EXPECT_EQ(rows[0].rating, 1);
    EXPECT_FALSE(fs::exists(history / "Unfinished" / "queued-edits.json")) << "carried out once";
}

} // namespace
} // namespace tarvish
