// Dictionary synchronisation state: recording changes, the payload, and merging two sides.
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/DictionarySync.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using Entry = DictionarySync::Entry;
using Terms = std::vector<std::string>;
using nlohmann::json;

// The array is built without DictionarySync::payload so that a test can also send entries merge
// has to refuse.
std::string payloadOf(const std::vector<Entry>& entries) {
    json list = json::array();
    for (const Entry& entry : entries)
        list.push_back({{"term", entry.term}, {"added", entry.added}, {"removed", entry.removed}});
    return list.dump();
}

std::string repeated(const std::string& character, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += character;
    return text;
}

TEST(DictionarySync, ChangesAreRecordedWithTheLaterActionAlwaysWinning) {
    DictionarySync sync;
    sync.noteChange({}, {"Kubernetes"}, 100);
    // Entries are keyed by the lowercased term; the value keeps the spelling, then the added and
    // removed times.
    EXPECT_EQ(sync.entries.at("kubernetes"), (Entry{"Kubernetes", 100, 0}));

    // A copy, so that the later steps still start from the addition at 100. Changing only the case
    // keeps the key, so it is one addition at 200, not a removal beside an addition.
    DictionarySync respelled = sync;
    respelled.noteChange({"Kubernetes"}, {"kubernetes"}, 200);
    EXPECT_EQ(respelled.entries.at("kubernetes"), (Entry{"kubernetes", 200, 0}));

    sync.noteChange({"Kubernetes"}, {}, 50); // a clock behind the last action
    // 50 is before the addition at 100, so the removal is recorded at 100 + 0.001; stored as 50 it
    // would lose to that addition.
    EXPECT_EQ(sync.entries.at("kubernetes"), (Entry{"Kubernetes", 100, 100.001}));
    EXPECT_FALSE(sync.entries.at("kubernetes").isPresent());
    sync.noteChange({}, {"Kubernetes"}, 60);
    // 60 is before the removal at 100.001, so the time again moves on by 0.001. Two such sums may
    // miss the literal in the last bits, hence the looser comparison.
    EXPECT_DOUBLE_EQ(sync.entries.at("kubernetes").added, 100.002);
    EXPECT_TRUE(sync.entries.at("kubernetes").isPresent());

    // Terms that no change recorded are adopted with both times 0; duplicates keep the first spelling.
    sync.noteChange({"Old", "old "}, {"Old", "old ", "New"}, 300);
    EXPECT_EQ(sync.entries.at("old"), (Entry{"Old", 0, 0}));
}

TEST(DictionarySync, TheStateSurvivesInItsFile) {
    tarvish::testing::TemporaryFolder folder;
    const fs::path file = folder / "dictionary-sync.json";
    EXPECT_EQ(DictionarySync::load(file), DictionarySync{});
    DictionarySync sync;
    sync.noteChange({"Adopted"}, {"Adopted", "Added"}, 1'700'000'000.25);
    sync.save(file);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, Files::ownerReadWrite);
    EXPECT_EQ(DictionarySync::load(file), sync);

    // Entry b has no times and is dropped alone; a still loads.
    Files::writeAtomically(file, R"({"entries":{"a":{"term":"A","added":1,"removed":0},"b":{"term":"B"}}})");
    EXPECT_EQ(DictionarySync::load(file).entries.size(), 1u);
    // Cut-off JSON loads as an empty state, like the missing file above.
    Files::writeAtomically(file, "[1,2");
    EXPECT_EQ(DictionarySync::load(file), DictionarySync{});
}

TEST(DictionarySync, ThePayloadCarriesEveryCurrentTerm) {
    DictionarySync sync;
    sync.noteChange({}, {"Added"}, 10);
    // Adopted was never passed to noteChange, only to payload, which sends it with both times 0.
    const json payload = json::parse(sync.payload({"Added", "Adopted"}));
    ASSERT_TRUE(payload.is_array());
    EXPECT_EQ(payload.size(), 2u);
    EXPECT_TRUE(std::find(payload.begin(), payload.end(),
                          json{{"term", "Adopted"}, {"added", 0.0}, {"removed", 0.0}}) != payload.end());
}

TEST(DictionarySync, MergingTakesTheLaterTimesOfBothSides) {
    struct Case {
        const char* what;
        Entry local;
        Entry received;
        Entry merged;
        // nullopt means the dictionary stays as it is; an empty list means its last term goes.
        std::optional<Terms> dictionary; // the result for the dictionary {local.term} when present
    };
    // Each time is merged separately by taking the later one: 100/250 and 300/0 give 300/250,
    // present because 300 is after 250. The spelling follows the later addition and stays local on
    // a tie. Times 0/0 count as present, so the removal at 10 empties the dictionary.
    const Case cases[] = {
        {"re-added on the phone", {"Kube", 100, 250}, {"Kube", 300, 0}, {"Kube", 300, 250}, Terms{"Kube"}},
        {"removal stays later", {"Kube", 100, 250}, {"Kube", 200, 0}, {"Kube", 200, 250}, std::nullopt},
        {"adopted meets a removal", {"Kube", 0, 0}, {"kube", 0, 10}, {"Kube", 0, 10}, Terms{}},
        {"the later spelling wins", {"Kube", 100, 0}, {"KUBE", 150, 0}, {"KUBE", 150, 0}, Terms{"KUBE"}},
        {"a tie keeps the local spelling", {"Kube", 100, 0}, {"KUBE", 100, 50}, {"Kube", 100, 50}, std::nullopt},
    };
    for (const Case& c : cases) {
        DictionarySync sync;
        sync.entries["kube"] = c.local;
        const Terms current = c.local.isPresent() ? Terms{c.local.term} : Terms{};
        EXPECT_EQ(sync.merge(payloadOf({c.received}), current), c.dictionary) << c.what;
        EXPECT_EQ(sync.entries.at("kube"), c.merged) << c.what;
    }
}

// "Café" typed on one side and sent decomposed (e + U+0301) by the other is one term.
TEST(DictionarySync, TheSameTermInAnotherNormalisationFormIsOneAndLineBreaksAreRefused) {
    DictionarySync sync;
    sync.noteChange({}, {"Café"}, 100);
    // The decomposed spelling meets the existing key with an earlier time, 50 against 100. The
    // newline and the line separator U+2028 each get their term refused, leaving no entry.
    const auto merged = sync.merge(payloadOf({{"cafe\u0301", 50, 0}, {"two\nlines", 60, 0}, {"a\u2028b", 70, 0}}), {"Café"});
    EXPECT_EQ(merged, std::nullopt); // nothing changed: the local spelling stays
    EXPECT_EQ(sync.entries.size(), 1u);
    EXPECT_EQ(sync.entries.begin()->second.term, "Café");
}

TEST(DictionarySync, TermsOnlyOnThePhoneComeAfterTheLocalOnesOldestFirst) {
    DictionarySync sync;
    sync.noteChange({}, {"Local"}, 100);
    // The additions at 200, 300 and 400 come back sorted by time. Gone stays out because 260 is
    // after 250; 80 letters are accepted, 81 and a blank term are not.
    const auto merged = sync.merge(payloadOf({{"Later", 300, 0}, {"Earlier", 200, 0}, {"Gone", 250, 260},
                                              {repeated("x", 81), 1, 0}, {repeated("y", 80), 400, 0}, {" ", 1, 0}}),
                                   {"Local"});
    EXPECT_EQ(merged, (Terms{"Local", "Earlier", "Later", repeated("y", 80)}));
    EXPECT_FALSE(sync.entries.contains(repeated("x", 81)));

    // The same entries again describe the dictionary as it is.
    EXPECT_EQ(sync.merge(sync.payload(*merged), *merged), std::nullopt);
}

TEST(DictionarySync, AnUnreadablePayloadChangesNothing) {
    DictionarySync sync;
    sync.noteChange({}, {"Kept"}, 5);
    const DictionarySync before = sync;
    for (const char* payload : {R"({"term":"A","added":1,"removed":0})", "not json", R"([{"term":"A"}])"}) {
        // Other is in the dictionary but not in the state, so the next check also shows that a
        // failed merge adopts no terms.
        EXPECT_EQ(sync.merge(payload, {"Kept", "Other"}), std::nullopt) << payload;
        EXPECT_EQ(sync, before) << payload;
    }
}

TEST(DictionarySync, TwoSidesEditedApartConverge) {
    DictionarySync mac;
    DictionarySync phone;
    mac.noteChange({}, {"Shared", "MacOnly"}, 10);
    phone.merge(mac.payload({"Shared", "MacOnly"}), {});
    phone.noteChange({"Shared", "MacOnly"}, {"Shared", "PhoneOnly"}, 20); // phone drops MacOnly
    mac.noteChange({"Shared", "MacOnly"}, {"MacOnly", "Later"}, 30);      // mac drops Shared

    // After this merge Shared stands at 10/30 and MacOnly at 10/20, so both removals hold against
    // the shared addition at 10.
    const auto onMac = mac.merge(phone.payload({"Shared", "PhoneOnly"}), {"MacOnly", "Later"});
    EXPECT_EQ(onMac, (Terms{"Later", "PhoneOnly"}));
    // The mac's state now includes the phone's changes. Each side keeps its own terms first, so
    // the lists agree in content but not in order.
    const auto onPhone = phone.merge(mac.payload(*onMac), {"Shared", "PhoneOnly"});
    EXPECT_EQ(onPhone, (Terms{"PhoneOnly", "Later"}));
}

} // namespace
} // namespace tarvish
