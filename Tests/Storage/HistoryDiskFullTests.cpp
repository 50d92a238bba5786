// The history on a real, small file system (a private tmpfs, see with-small-disk.sh): a write the full
// disk refuses says so and leaves nothing behind, and an entry whose recording does not fit is stored
// without it, saying so.
#include "Support/SmallDisk.h"
#include "TarvishCore/Storage/HistoryStore.h"

#include <gtest/gtest.h>

#include <future>

namespace tarvish {
namespace {

namespace fs = std::filesystem;

HistoryItem entry(const std::string& id) {
    return {.id = id, .createdAt = std::chrono::system_clock::now(), .text = "text of " + id, .rawText = "raw",
            .outcome = "raw"};
}

HistoryWrite added(HistoryStore& store, const HistoryItem& item, std::vector<float> recording) {
    std::promise<HistoryWrite> answer;
    store.queueAdd(item, std::move(recording), [&](HistoryWrite write) { answer.set_value(write); });
    return answer.get_future().get();
}

class HistoryOnASmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        const auto small = testing::smallDisk();
        if (!small) GTEST_SKIP() << "needs the small file system of with-small-disk.sh";
        folder = *small / "History";
        store = std::make_unique<HistoryStore>(folder);
        ASSERT_TRUE(added(*store, entry("first"), {}).stored);
    }
    void TearDown() override {
        store.reset();
        fs::remove_all(folder);
    }

    fs::path folder;
    std::unique_ptr<HistoryStore> store;
    const std::vector<float> recording = std::vector<float>(64'000, 0.25f); // 128 kB as a file
};

TEST_F(HistoryOnASmallDisk, AnEntryTheFullDiskRefusesSaysSoAndLeavesNoRecordingBehind) {
    {
        testing::DiskFiller full(folder);
        EXPECT_EQ(added(*store, entry("refused"), recording), (HistoryWrite{.stored = false, .noSpace = true}));
        EXPECT_FALSE(fs::exists(folder / "audio" / "refused.wav"));
    }
    EXPECT_EQ(added(*store, entry("refused"), recording), (HistoryWrite{.stored = true}));
    const auto rows = store->recent(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].audioFile, "audio/refused.wav");
}

TEST_F(HistoryOnASmallDisk, AnEntryWhoseRecordingDoesNotFitIsStoredWithoutItAndSaysSo) {
    testing::DiskFiller nearlyFull(folder, 64 * 1024);
    EXPECT_EQ(added(*store, entry("text only"), recording), (HistoryWrite{.stored = true, .withoutRecording = true}));
    const auto rows = store->recent(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "text only");
    EXPECT_EQ(rows[0].audioFile, std::nullopt);
}

} // namespace
} // namespace tarvish
