// What a quit keeps for the next start, on disk: a recording to recognise and an entry with its
// recording come back as they were kept, a later keep replaces an earlier one whole, a keep the disk
// cannot hold leaves nothing behind (on a small file system of its own, see with-small-disk.sh), and files
// that are not the store's own are left alone.

#include "TarvishCore/Storage/UnfinishedDictations.h"

#include "Support/TemporaryFolder.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/statvfs.h>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using Dictation = UnfinishedDictations::Dictation;

Dictation dictation(const std::string& id, int second, bool recognised, std::vector<float> samples) {
    HistoryItem item{id, std::chrono::system_clock::time_point(std::chrono::seconds(second)), recognised ? "text" : "",
                     recognised ? "raw" : "", "Editor", "org.example.Editor", 2.5, recognised ? 0.4 : 0, "cancelled",
                     std::nullopt, 0};
    return {item, recognised, std::move(samples)};
}

TEST(UnfinishedDictations, KeepsWhatTheQuitCouldNotFinishUntilItIsRemoved) {
    testing::TemporaryFolder history;
    UnfinishedDictations kept(history.path());
    EXPECT_TRUE(kept.all().empty()) << "nothing kept yet, and no folder";

    const Dictation recording = dictation("B", 20, false, {0.25f, -0.5f});
    const Dictation entry = dictation("A", 10, true, {0.75f});
    ASSERT_TRUE(kept.keep(recording));
    ASSERT_TRUE(kept.keep(entry));
    const auto both = kept.all();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].item, entry.item) << "oldest first";
    EXPECT_EQ(both[0].samples, entry.samples);
    EXPECT_EQ(both[1].item, recording.item);
    EXPECT_FALSE(both[1].recognised);
    EXPECT_EQ(both[1].samples, recording.samples);
    EXPECT_EQ(fs::status(history / "Unfinished").permissions() & fs::perms::all, Files::ownerOnly);

    // Recognised meanwhile, for a user who keeps no recordings: the earlier samples go with the earlier keep.
    ASSERT_TRUE(kept.keep(dictation("B", 20, true, {})));
    const auto replaced = kept.all();
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_TRUE(replaced[1].recognised);
    EXPECT_TRUE(replaced[1].samples.empty());

    kept.remove("A");
    kept.remove("B");
    EXPECT_TRUE(kept.all().empty());
    EXPECT_TRUE(fs::is_empty(history / "Unfinished"));
}

TEST(UnfinishedDictations, SkipsWhatItCannotRead) {
    testing::TemporaryFolder history;
    UnfinishedDictations kept(history.path());
    ASSERT_TRUE(kept.keep(dictation("good", 1, false, {0.5f})));
    const fs::path folder = history / "Unfinished";
    const std::pair<std::string, std::string> others[] = {
        {"broken.json", "{not json"},
        {"named.json", R"({"id": "other", "createdAt": 0, "text": "", "rawText": "", "duration": 1, "latency": 0,
                          "outcome": "cancelled", "recognised": true})"}, // another file's id
        {"silent.json", R"({"id": "silent", "createdAt": 0, "text": "", "rawText": "", "duration": 1, "latency": 0,
                           "outcome": "cancelled", "recognised": false})"}, // nothing to recognise
    };
    for (const auto& [name, text] : others) Files::writeAtomically(folder / name, text);
    const auto found = kept.all();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].item.id, "good");
    for (const auto& [name, text] : others) EXPECT_TRUE(fs::exists(folder / name)) << name << " is left where it is";
}

TEST(UnfinishedDictations, NamesAndTextsThatAreNotUTF8AreKeptWithReplacement) {
    testing::TemporaryFolder history;
    UnfinishedDictations kept(history.path());
    Dictation latin1 = dictation("L", 1, true, {});
    latin1.item.appName = "Caf\xe9";          // a WM_CLASS in Latin-1
    latin1.item.text = "cut mid-char \xe4\xb8"; // a transcript cut inside a character
    ASSERT_TRUE(kept.keep(latin1));
    const auto found = kept.all();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].item.appName, "Caf\xef\xbf\xbd");
    EXPECT_TRUE(found[0].item.text.starts_with("cut mid-char \xef\xbf\xbd")) << found[0].item.text;
}

// A recording whose entry never reached the disk (an older build, a crash between the two writes) is a
// cancelled dictation still to be recognised; one that cannot be read goes.
TEST(UnfinishedDictations, ARecordingWithoutItsEntryComesBackToBeRecognisedOrGoes) {
    testing::TemporaryFolder history;
    UnfinishedDictations kept(history.path());
    ASSERT_TRUE(kept.keep(dictation("lone", 5, false, std::vector<float>(8000, 0.25f))));
    fs::remove(history / "Unfinished" / "lone.json");
    Files::writeAtomically(history / "Unfinished" / "torn.wav", "RIFF\x10");

    const auto found = kept.all();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].item.id, "lone");
    EXPECT_FALSE(found[0].recognised);
    EXPECT_EQ(found[0].item.outcome, "cancelled");
    EXPECT_DOUBLE_EQ(found[0].item.durationSeconds, 0.5);
    EXPECT_EQ(found[0].samples.size(), 8000u);
    EXPECT_FALSE(fs::exists(history / "Unfinished" / "torn.wav"));
    kept.remove("lone");
    EXPECT_TRUE(fs::is_empty(history / "Unfinished"));
}

// The recording fits on the disk and its entry does not: nothing of the keep stays.
TEST(UnfinishedDictationsOnASmallDisk, AKeepTheDiskCannotHoldLeavesNothingBehind) {
    const char* small = std::getenv("CORVANE_TEST_SMALL_DISK");
    if (!small) GTEST_SKIP() << "needs the small file system of with-small-disk.sh";
    const fs::path history = fs::path(small) / "History";
    UnfinishedDictations kept(history);
    ASSERT_TRUE(kept.keep(dictation("first", 1, true, {})));
    const std::vector<float> samples(64'000, 0.5f);
    // Everything the recording does not take is filled, so that the entry finds no room.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(small, &disk), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    const std::uint64_t recording = (samples.size() * 4 + 58 + 4095) / 4096 * 4096; // its pages, header and all
    ASSERT_GT(free, recording);
    const fs::path filler = fs::path(small) / "filler";
    Files::writeAtomically(filler, std::string(free - recording, 'x'));

    EXPECT_FALSE(kept.keep(dictation("second", 2, false, samples)));
    fs::remove(filler);
    const auto found = kept.all();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].item.id, "first");
    for (const auto& entry : fs::directory_iterator(kept.folder()))
        EXPECT_TRUE(entry.path().stem() == "first") << entry.path() << " was left behind";
    fs::remove_all(history);
}

} // namespace
} // namespace tarvish
