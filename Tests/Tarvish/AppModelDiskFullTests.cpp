// The application's history on a real, small file system (a private tmpfs, see with-small-disk.sh) that
// runs full: a start on the full disk keeps the run's history in a temporary folder and carries it into
// "History" once there is room, in that run or at the next start; an entry the full disk refuses, or
// whose recording it cannot take, says so.
#include "AppModelHarness.h"
#include "Support/SmallDisk.h"
#include "Tarvish/Dictation/AppDictationModel.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

namespace fs = std::filesystem;

HistoryItem item(const std::string& id) {
    return {.id = id, .createdAt = std::chrono::system_clock::now(), .text = "text of " + id, .rawText = "raw",
            .outcome = "raw"};
}

// A history the model is given on the small disk, with a first entry, so that the disk can be filled.
class AppHistoryOnASmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = testing::smallDisk();
        if (!found) GTEST_SKIP() << "needs the small file system of with-small-disk.sh";
        small = *found;
        home.support = small / "Corvane";
    }
    void TearDown() override {
        home.model.reset();
        if (!small.empty()) fs::remove_all(small / "Corvane");
    }

    HistoryWrite add(AppModel& model, const HistoryItem& entry, std::vector<float> recording = {}) {
        AppDictationModel dictation(model);
        std::optional<HistoryWrite> answer;
        dictation.addHistory(entry, std::move(recording), [&](HistoryWrite write) { answer = write; });
        EXPECT_TRUE(home.settle([&] { return answer.has_value(); }));
        return answer.value_or(HistoryWrite{});
    }
    std::vector<std::string> realHistory() {
        std::vector<std::string> ids;
        for (const auto& entry : HistoryStore(home.support / "History").recent(10)) ids.push_back(entry.id);
        return ids;
    }

    testing::AppModelHarness home;
    fs::path small;
};

TEST_F(AppHistoryOnASmallDisk, AnEntryTheFullDiskRefusesIsAnsweredAsSuch) {
    AppModel& model = home.start();
    ASSERT_FALSE(model.historyFallback());
    ASSERT_TRUE(add(model, item("before")).stored);
    testing::DiskFiller full(small);
    const HistoryWrite answer = add(model, item("refused"), std::vector<float>(16'000, 0.25f));
    EXPECT_FALSE(answer.stored);
    EXPECT_TRUE(answer.noSpace);
    EXPECT_FALSE(model.lastResultStored());

    full.empty();
    testing::DiskFiller nearlyFull(small, 64 * 1024);
    const HistoryWrite textOnly = add(model, item("text only"), std::vector<float>(64'000, 0.25f));
    EXPECT_TRUE(textOnly.stored);
    EXPECT_TRUE(textOnly.withoutRecording);
    EXPECT_TRUE(model.recordingNotKept("text only")) << "for its row";
    EXPECT_FALSE(model.recordingNotKept("before"));
}

// Space comes back while the model runs: its next write takes the run's entries into "History", where
// the history goes on.
TEST_F(AppHistoryOnASmallDisk, AStartOnAFullDiskCarriesTheRunsEntriesIntoTheHistoryOnceThereIsRoom) {
    testing::DiskFiller full(small);
    AppModel& model = home.start();
    ASSERT_TRUE(model.historyFallback()) << "the history cannot be made on the full disk";
    const fs::path temporary = *model.historyFallback();
    const HistoryWrite first = add(model, item("on a full disk"), std::vector<float>(16'000, 0.25f));
    EXPECT_TRUE(first.stored);
    EXPECT_TRUE(first.temporaryFolder);
    EXPECT_TRUE(model.historyFallback());

    full.empty();
    EXPECT_TRUE(add(model, item("room again")).stored);
    ASSERT_TRUE(home.settle([&] { return !model.historyFallback() && !fs::exists(temporary); }));
    EXPECT_EQ(model.history().directory(), home.support / "History");
    const auto rows = model.history().recent(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].id, "on a full disk");
    ASSERT_TRUE(rows[1].audioFile);
    EXPECT_TRUE(fs::exists(home.support / "History" / *rows[1].audioFile)) << "its recording came along";

    const HistoryWrite later = add(model, item("later"));
    EXPECT_TRUE(later.stored);
    EXPECT_FALSE(later.temporaryFolder);
    EXPECT_EQ(model.history().recent(10).size(), 3u);
}

// Space came back only after the run's last write: the next start carries the entries in.
TEST_F(AppHistoryOnASmallDisk, WhatATemporaryHistoryKeptForLackOfSpaceIsInTheHistoryAfterTheNextStart) {
    {
        testing::DiskFiller full(small);
        AppModel& model = home.start();
        ASSERT_TRUE(model.historyFallback());
        EXPECT_TRUE(add(model, item("kept aside")).stored);
        home.model.reset();
    }
    AppModel& model = home.start();
    ASSERT_FALSE(model.historyFallback());
    ASSERT_TRUE(home.settle([&] { return model.history().recent(10).size() == 1; }));
    EXPECT_EQ(model.history().recent(10)[0].id, "kept aside");
    home.model.reset();
    EXPECT_EQ(realHistory(), std::vector<std::string>{"kept aside"});
    for (const auto& entry : fs::directory_iterator(home.runtime))
        EXPECT_FALSE(entry.path().filename().string().starts_with("corvane-history-")) << entry.path() << " is left";
}

} // namespace
} // namespace tarvish
