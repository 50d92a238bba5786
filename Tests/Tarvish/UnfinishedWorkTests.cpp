// What a quit waits for and keeps: it settles once the saves and writes on their way have ended, and the
// dictations not in the history are on disk from the quit on, until they reach it.

#include "Tarvish/Dictation/UnfinishedWork.h"

#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvish {
namespace {

using Dictation = UnfinishedWork::Dictation;

// Dictations differ by id alone; the rest is fixed. It is unrecognised and has two samples,
// because the store skips an unrecognised entry without a recording.
Dictation dictation(const std::string& id) {
    HistoryItem item{id, std::chrono::system_clock::time_point(std::chrono::seconds(10)), "", "", "Editor",
                     "org.example.Editor", 2.5, 0, "cancelled", std::nullopt, 0};
    return {item, false, {0.25f, -0.5f}};
}

// Member order matters: `work` is built from `kept` and `background`, so both come before it, and
// it is destroyed before them and before the folder.
struct Fixture {
    testing::TemporaryFolder history;
    std::shared_ptr<UnfinishedDictations> kept = std::make_shared<UnfinishedDictations>(history.path());
    testing::ManualExecutor background;
    UnfinishedWork work{kept, background};

    // Reads the folder through the store, not what `work` remembers. All dictations here have the
    // same time, 10 s, so the ids are sorted to give a fixed order to compare.
    std::vector<std::string> onDisk() {
        std::vector<std::string> ids;
        for (const auto& found : kept->all()) ids.push_back(found.item.id);
        std::ranges::sort(ids);
        return ids;
    }
};

TEST(UnfinishedWork, TheQuitSettlesOnceEverySaveAndWriteHasEnded) {
    Fixture fixture;
    UnfinishedWork& work = fixture.work;
    work.saveBegan();
    work.writeBegan();
    ASSERT_TRUE(work.beginQuit());
    EXPECT_FALSE(work.beginQuit()) << "a second quit joins the first";
    int settled = 0;
    work.settleWith([&] { ++settled; });
    work.saveEnded();
    EXPECT_EQ(settled, 0) << "a write is still on its way";
    work.writeEnded();
    EXPECT_EQ(settled, 1);
    // A second save brings the work on its way from nothing to one and back to nothing, which must
    // not call the callback again.
    work.saveBegan();
    work.saveEnded();
    EXPECT_EQ(settled, 1) << "told once";

    // `settled` carries over from the first fixture as 1, so a call made inside settleWith itself
    // gives 2.
    Fixture idle;
    idle.work.beginQuit();
    idle.work.settleWith([&] { ++settled; });
    EXPECT_EQ(settled, 2) << "nothing on its way: at once";
}

TEST(UnfinishedWork, FromTheQuitOnUnfinishedDictationsStayOnDiskUntilTheHistoryHasThem) {
    Fixture fixture;
    UnfinishedWork& work = fixture.work;
    work.track(dictation("before"));
    EXPECT_TRUE(fixture.onDisk().empty()) << "nothing goes to disk before a quit";

    // The quit writes what was tracked before it; each dictation tracked afterwards is written by
    // track itself, so all three are on disk without the background running.
    work.beginQuit();
    work.track(dictation("during"));
    work.track(dictation("given-up"));
    EXPECT_EQ(fixture.onDisk(), (std::vector<std::string>{"before", "during", "given-up"}));

    work.forget("before");
    work.leaveForNextStart("given-up");
    EXPECT_EQ(fixture.onDisk(), (std::vector<std::string>{"during", "given-up"}))
        << "a stored one goes at once while quitting; one given up stays for the next start";
    // Nothing was queued: the writes and the removal made during the quit were done before the
    // calls returned.
    EXPECT_EQ(fixture.background.pending(), 0u);
}

TEST(UnfinishedWork, ADictationTakenOverFromTheLastQuitLeavesTheDiskOffTheMainThread) {
    Fixture fixture;
    ASSERT_TRUE(fixture.kept->keep(dictation("kept")));
    // No quit has begun here, so forget only queues the removal. The file is still there until the
    // background executor runs that one job.
    fixture.work.takeOver("kept");
    fixture.work.forget("kept");
    EXPECT_EQ(fixture.onDisk(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(fixture.background.runUntilIdle(), 1u);
    EXPECT_TRUE(fixture.onDisk().empty());
}

} // namespace
} // namespace tarvish
