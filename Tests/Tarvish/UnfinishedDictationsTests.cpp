// What a quit keeps for the next start, on disk: a recording to recognise and an entry with its
// recording come back as they were kept, a later keep replaces an earlier one whole, and files that are
// not the store's own are left alone.

#include "Tarvish/Dictation/UnfinishedDictations.h"

#include "Support/TemporaryFolder.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tarvish
