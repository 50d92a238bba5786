/*
 * Runs the history store's maintenance against entries of chosen ages and checks which rows,
 * recordings and stray files are left, and what the report counts. The fixture class adds helpers
 * that list the remaining ids newest first and run a pass at a fixed time, so ages are exact to
 * the second. A typical test adds entries, calls maintain or prune, then compares both the listing
 * and the disk with what it expects. Recording sizes are compared as allocated disk space,
 * measured here separately from the store. The orphan test works with the real clock instead,
 * because file ages come from the file system.
 */
#include "Storage/HistoryFixture.h"

#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

using namespace tarvish;
using namespace tarvish::testing;
namespace fs = std::filesystem;

namespace {

constexpr double day = 86'400;
constexpr double now = 1'800'000'000;
constexpr size_t samplesOf400KB = 200'000; // 400,044 bytes on disk before allocation rounding

// Counts the blocks given to the file, in units of 512 bytes, not its length, so a small file
// still weighs a whole allocation unit. lstat measures a link itself rather than its target. A
// file that does not exist counts 0, which lets callers add up journals that may be absent.
std::int64_t allocated(const fs::path& file) {
    struct stat status;
    return ::lstat(file.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_blocks) * 512 : 0;
}

// An empty optional switches that limit off. 0 is a real limit: 0 days reaches everything made
// before the pass, and a cap of 0 bytes leaves no recording.
HistoryStore::Retention retention(std::optional<std::int64_t> textDays, std::optional<std::int64_t> audioDays,
                                  std::optional<std::int64_t> audioMaxBytes) {
    return {textDays, audioDays, audioMaxBytes};
}

class MaintenanceTest : public HistoryTest {
protected:
    // Relies on recent() listing newest first, so comparisons with this list check the order as
    // well as the ids. The limit of 100 must stay above the number of entries a test adds before
    // calling it.
    std::vector<std::string> idsWithAudio() {
        std::vector<std::string> ids;
        for (const auto& item : store->recent(100))
            if (item.audioFile) ids.push_back(item.id);
        return ids;
    }
    std::vector<std::string> allIds() {
        std::vector<std::string> ids;
        for (const auto& item : store->recent(100)) ids.push_back(item.id);
        return ids;
    }
    // Passes the fixed time and a grace of 600 seconds for unreferenced files. With force false,
    // compaction is left to the store's own judgement.
    HistoryStore::MaintenanceReport maintain(const HistoryStore::Retention& limits, bool force = false) {
        return store->maintain(limits, at(now), 600, force);
    }
};

} // namespace

TEST_F(MaintenanceTest, PruneDeletesEntriesOlderThanTheDaysWithTheirRecordings) {
    // One second past the cut-off is enough to be deleted, while an entry exactly 30 days old
    // stays: the comparison is strict.
    store->add(withAudio(entry("OLD", now - 30 * day - 1)));
    store->add(entry("AT-CUT-OFF", now - 30 * day));
    store->add(entry("RECENT", now - 30 * day + 3600));
    // Without a number of days nothing is pruned, however old it is.
    EXPECT_EQ(store->prune(std::nullopt, at(now)), 0);
    EXPECT_EQ(store->prune(30, at(now)), 1);
    EXPECT_EQ(allIds(), (std::vector<std::string>{"RECENT", "AT-CUT-OFF"}));
    EXPECT_FALSE(fs::exists(audio("OLD")));
    // A second prune at the same time finds nothing more, so the count covers only what this call
    // deleted.
    EXPECT_EQ(store->prune(30, at(now)), 0);

    store->add(entry("NOW", now));
    // The cut-off is now itself, so RECENT and AT-CUT-OFF go, and NOW, made exactly at the
    // cut-off, stays by the same strict comparison.
    EXPECT_EQ(store->prune(0, at(now)), 2); // 0 days: everything made before now
    EXPECT_EQ(allIds(), std::vector<std::string>{"NOW"});
}

// Four recordings of about 400 kB, 40, 10, 5 and 1 day old, and one text-only entry 40 days old.
TEST_F(MaintenanceTest, RetentionCombinationsRemoveTheRightRecordingsOldestFirst) {
    struct Case {
        const char* name;
        HistoryStore::Retention limits;
        std::vector<std::string> entriesLeft, audioLeft;
        int entriesDeleted, audioDeleted;
    };
    // The cap of 1,000,000 meets about 1.6 MB: dropping D leaves 1.2 MB, dropping A leaves 0.8 MB,
    // which fits, so C and B stay. With all three limits, the text age deletes D and E, the audio
    // age takes A's recording, and B's goes because B and C together exceed 500,000. D's recording
    // leaves with its entry and is not counted in audioDeleted, hence 2 and not 3.
    const std::vector<Case> cases = {
        {"no limits", {}, {"C", "B", "A", "D", "E"}, {"C", "B", "A", "D"}, 0, 0},
        {"text age", retention(30, std::nullopt, std::nullopt), {"C", "B", "A"}, {"C", "B", "A"}, 2, 0},
        {"audio age", retention(std::nullopt, 7, std::nullopt), {"C", "B", "A", "D", "E"}, {"C", "B"}, 0, 2},
        {"size cap", retention(std::nullopt, std::nullopt, 1'000'000), {"C", "B", "A", "D", "E"}, {"C", "B"}, 0, 2},
        {"cap of 0", retention(std::nullopt, std::nullopt, 0), {"C", "B", "A", "D", "E"}, {}, 0, 4},
        {"all three", retention(30, 7, 500'000), {"C", "B", "A"}, {"C"}, 2, 2},
        {"generous", retention(365, 365, 1'000'000'000), {"C", "B", "A", "D", "E"}, {"C", "B", "A", "D"}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty history, as the one before it may have removed entries or
        // recordings.
        store->deleteAll();
        store->add(withAudio(entry("D", now - 40 * day), samplesOf400KB));
        // One second older than D, which fixes its place at the end of the expected lists.
        store->add(entry("E", now - 40 * day - 1));
        store->add(withAudio(entry("A", now - 10 * day), samplesOf400KB));
        store->add(withAudio(entry("B", now - 5 * day), samplesOf400KB));
        store->add(withAudio(entry("C", now - 1 * day), samplesOf400KB));

        const auto report = maintain(c.limits);
        EXPECT_EQ(allIds(), c.entriesLeft);
        EXPECT_EQ(idsWithAudio(), c.audioLeft);
        EXPECT_EQ(report.entriesDeleted, c.entriesDeleted);
        EXPECT_EQ(report.audioDeleted, c.audioDeleted);
        EXPECT_EQ(report.missingAudioCleared, 0);
        EXPECT_EQ(report.orphanFilesDeleted, 0);
        // A pass without force that deletes nothing must report no change, as in the cases "no
        // limits" and "generous".
        EXPECT_EQ(report.changedAnything(), c.entriesDeleted + c.audioDeleted > 0);
        // The database and the disk have to agree: a recording's file exists exactly when its
        // entry still refers to it. E never had one and is left out.
        for (const std::string id : {"A", "B", "C", "D"}) {
            const bool kept = std::find(c.audioLeft.begin(), c.audioLeft.end(), id) != c.audioLeft.end();
            EXPECT_EQ(fs::exists(audio(id)), kept) << id;
        }
        if (report.audioDeleted > 0) {
            EXPECT_GT(report.bytesFreed, 0);
        }
    }
}

// What a quit kept for the next start is history: the text age takes it whole, the audio age takes the
// recording of a recognised one, and a recording still to be recognised stays until it is.
TEST_F(MaintenanceTest, RetentionCoversWhatAQuitKeptForTheNextStart) {
    // Opened on the same folder as the store, so that the store's maintenance meets the dictations
    // kept here.
    UnfinishedDictations kept(folder / "History");
    const auto dictation = [](const std::string& id, double created, bool recognised) {
        return UnfinishedDictations::Dictation{entry(id, created), recognised, std::vector<float>(1600, 0.25f)};
    };
    ASSERT_TRUE(kept.keep(dictation("OLD", now - 40 * day, true)));
    ASSERT_TRUE(kept.keep(dictation("HEARD", now - 10 * day, true)));
    ASSERT_TRUE(kept.keep(dictation("UNHEARD", now - 10 * day, false)));
    ASSERT_TRUE(kept.keep(dictation("NEW", now - day, true)));
    // With 30 days for text and 7 for audio, OLD at 40 days goes whole. HEARD and UNHEARD, both 10
    // days old, differ only in whether they were recognised, so only HEARD loses its samples.
    maintain(retention(30, 7, std::nullopt));
    std::map<std::string, std::size_t> left;
    for (const auto& found : kept.all()) left[found.item.id] = found.samples.size();
    // A sample count of 0 means the dictation is still kept without its recording. OLD must be
    // missing from the map altogether.
    EXPECT_EQ(left, (std::map<std::string, std::size_t>{{"HEARD", 0}, {"UNHEARD", 1600}, {"NEW", 1600}}));
}

TEST_F(MaintenanceTest, TheCapStopsAsSoonAsTheTotalFits) {
    store->add(withAudio(entry("A", now - 3), samplesOf400KB));
    store->add(withAudio(entry("B", now - 2), samplesOf400KB));
    store->add(withAudio(entry("C", now - 1), samplesOf400KB));
    // The three recordings have the same number of samples, so one file's allocation stands for
    // each of them.
    const std::int64_t each = allocated(audio("A"));
    // Three files exceed a cap of two, and removing A brings the total to exactly the cap. That
    // counts as fitting, so the second pass deletes nothing.
    EXPECT_EQ(maintain(retention(std::nullopt, std::nullopt, 2 * each)).audioDeleted, 1);
    EXPECT_EQ(maintain(retention(std::nullopt, std::nullopt, 2 * each)).audioDeleted, 0);
    EXPECT_EQ(idsWithAudio(), (std::vector<std::string>{"C", "B"}));
}

TEST_F(MaintenanceTest, RecordingsDeletedByHandOnlyLoseTheirReference) {
    store->add(withAudio(entry("GONE", now - 2)));
    store->add(withAudio(entry("HERE", now - 1)));
    // Removes the file behind the store's back; the row still names it until maintenance looks.
    fs::remove(audio("GONE"));
    const auto report = maintain(retention(std::nullopt, std::nullopt, 0));
    EXPECT_EQ(report.missingAudioCleared, 1);
    EXPECT_EQ(report.audioDeleted, 1); // only HERE's file counts towards the cap
    EXPECT_EQ(allIds(), (std::vector<std::string>{"HERE", "GONE"}));
    EXPECT_TRUE(idsWithAudio().empty());
    EXPECT_TRUE(report.changedAnything());
}

TEST_F(MaintenanceTest, UnreferencedRecordingsGoOnceOlderThanTheGrace) {
    // The files written below get their modification times from the real clock, so the passes are
    // placed relative to it and not to the fixed time.
    const auto realNow = std::chrono::system_clock::now();
    store->add(withAudio(entry("KEPT", now)));
    Files::writeAtomically(folder / "History" / "audio" / "stray.wav", "orphan");
    Files::writeAtomically(folder / "History" / "audio" / ".hidden", "orphan");
    fs::create_directory(folder / "History" / "audio" / "folder");

    // The files are at most 599 seconds old at this time, just inside the grace of 600.
    auto report = store->maintain({}, realNow + std::chrono::seconds(599), 600, false);
    EXPECT_EQ(report.orphanFilesDeleted, 0);
    EXPECT_TRUE(fs::exists(folder / "History" / "audio" / "stray.wav"));

    // The extra 60 seconds allow for the time between reading the clock and writing the files; at
    // exactly 600 they could still be a moment too young.
    report = store->maintain({}, realNow + std::chrono::seconds(660), 600, false);
    EXPECT_EQ(report.orphanFilesDeleted, 2);
    EXPECT_TRUE(report.changedAnything());
    EXPECT_FALSE(fs::exists(folder / "History" / "audio" / "stray.wav"));
    EXPECT_FALSE(fs::exists(folder / "History" / "audio" / ".hidden"));
    // Only files are removed as orphans. A folder stays, and so does the recording that an entry
    // refers to.
    EXPECT_TRUE(fs::exists(folder / "History" / "audio" / "folder"));
    EXPECT_TRUE(fs::exists(audio("KEPT")));
}

TEST_F(MaintenanceTest, CompactionRunsOnlyAfterDeletionsWithEnoughFreePagesOrWhenForced) {
    // Each entry carries about one database page of text, so deleting 300 frees over a megabyte,
    // while deleting one frees next to nothing.
    const std::string page(4000, 'x');
    for (int i = 0; i < 300; ++i) store->add(entry("BIG" + std::to_string(i), now - 100 * day, page));
    store->add(entry("NEW", now));
    const fs::path wal = folder / "History" / "history.sqlite-wal";

    auto report = maintain({});
    EXPECT_FALSE(report.vacuumed);
    EXPECT_GT(fs::file_size(wal), 0u); // no checkpoint without a deletion or a request

    report = maintain(retention(30, std::nullopt, std::nullopt));
    EXPECT_EQ(report.entriesDeleted, 300);
    EXPECT_TRUE(report.vacuumed);
    // The log is emptied but still there: file_size would throw if the file were gone.
    EXPECT_EQ(fs::file_size(wal), 0u);
    EXPECT_GT(report.bytesFreed, 1'000'000);

    // These are dated now and survive the age limit, so the pass below has only ONE-OLD to delete
    // from a well-filled file.
    for (int i = 0; i < 300; ++i) store->add(entry("MORE" + std::to_string(i), now, page));
    store->add(entry("ONE-OLD", now - 100 * day, page));
    report = maintain(retention(30, std::nullopt, std::nullopt));
    EXPECT_EQ(report.entriesDeleted, 1);
    EXPECT_FALSE(report.vacuumed); // one freed page is not worth rewriting the file
    // The log is emptied after any deletion, even when the database file is not rewritten.
    EXPECT_EQ(fs::file_size(wal), 0u);
}

TEST_F(MaintenanceTest, AForcedPassOnAnEmptyDatabaseCompactsIt) {
    const auto report = maintain({}, true);
    EXPECT_TRUE(report.vacuumed);
    // Compaction alone counts as a change, although every deletion counter is 0.
    EXPECT_TRUE(report.changedAnything());
    EXPECT_EQ(report.entriesDeleted + report.audioDeleted + report.orphanFilesDeleted + report.missingAudioCleared, 0);
}

TEST_F(MaintenanceTest, UsageMeasuresDatabaseFilesRecordingsAndEntries) {
    const fs::path history = folder / "History";
    auto usage = store->usage();
    EXPECT_EQ(usage.entries, 0);
    EXPECT_EQ(usage.audioFiles, 0);
    EXPECT_EQ(usage.audioBytes, 0);
    // The database's size includes its write-ahead log and shared-memory file, not just the main
    // file.
    EXPECT_EQ(usage.databaseBytes, allocated(history / "history.sqlite") + allocated(history / "history.sqlite-wal") +
                                       allocated(history / "history.sqlite-shm"));

    store->add(withAudio(entry("A", now)));
    store->add(entry("B", now));
    Files::writeAtomically(history / "audio" / ".stray", std::string(5000, 's'));
    fs::create_directory(history / "audio" / "nested");
    Files::writeAtomically(history / "audio" / "nested" / "deep.wav", "not counted");
    usage = store->usage();
    EXPECT_EQ(usage.entries, 2);
    EXPECT_EQ(usage.audioFiles, 2);
    // A hidden file that no entry refers to still takes space and is counted. The folder "nested"
    // and the recording in it are not, as the measurement does not descend.
    EXPECT_EQ(usage.audioBytes, allocated(audio("A")) + allocated(history / "audio" / ".stray"));
    // Measuring changes nothing, so two readings in a row are equal.
    EXPECT_EQ(usage, store->usage());
}

TEST_F(MaintenanceTest, DirectorySizeAddsRegularFilesAtEveryDepthButNoLinks) {
    const fs::path root = folder / "measured";
    fs::create_directories(root / "a" / ".b");
    Files::writeAtomically(root / "top", std::string(10'000, 't'));
    Files::writeAtomically(root / "a" / ".b" / ".deep", std::string(20'000, 'd'));
    Files::writeAtomically(folder / "outside", std::string(1'000'000, 'o'));
    // The target is far larger than the measured files, so following the link would show at once
    // in the sum. The next link does the same for a whole folder.
    fs::create_symlink(folder / "outside", root / "link");
    fs::create_directory_symlink(folder / "History", root / "folder-link");
    EXPECT_EQ(HistoryStore::directorySize(root), allocated(root / "top") + allocated(root / "a" / ".b" / ".deep"));
    // A folder that does not exist measures 0 instead of failing.
    EXPECT_EQ(HistoryStore::directorySize(folder / "absent"), 0);
}
