// The vocabulary memory and its learning rule on real files in a temporary support folder.
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/VocabularyMemory.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/UnixTime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Source = TermOrigin::Source;
using Date = VocabularyMemory::Date;

Date at(double seconds) { return UnixTime::date(seconds); }

// Takes a string because a character such as 字 has three bytes in UTF-8, which std::string's own
// fill constructor cannot repeat.
std::string repeated(const std::string& character, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += character;
    return text;
}

// 2026-03-02 10:00 in Shanghai (UTC+8), as seconds since 1970.
constexpr double morning = 1'772'416'800;
constexpr double hour = 3600;

// Gives each test a folder and a memory of its own. Tests that prepare the file by hand open a
// second VocabularyMemory afterwards, so that the prepared state is what gets read.
class VocabularyMemoryTest : public ::testing::Test {
protected:
    // A file that cannot be read becomes JSON null instead of a parse error.
    json file() const { return json::parse(Files::read(support / "vocabulary.json").value_or("null")); }
    void writeFile(const json& document) { Files::writeAtomically(support / "vocabulary.json", document.dump()); }

    // Declared before memory, which takes its path: members are built in this order and destroyed
    // in reverse.
    tarvish::testing::TemporaryFolder support;
    VocabularyMemory memory{support.path()};
    // A fixed zone, so that the day a sighting falls on does not depend on the machine.
    const Calendar shanghai{"Asia/Shanghai"};
};

// Lower-casing reaches beyond ASCII, as ÉCOLE shows. Of five pieces of evidence the last three
// stay, so "1" and "2" go.
TEST_F(VocabularyMemoryTest, OriginsAreKeyedByTheTrimmedLowerCasedTerm) {
    memory.record("Kubernetes", Source::imported, {}, at(100));
    memory.record("  ÉCOLE", Source::edit, {"1", "2", "3", "4", "5"}, at(200));
    EXPECT_EQ(memory.origin(" kubernetes\n"), (TermOrigin{Source::imported, at(100), {}}));
    EXPECT_EQ(memory.origin("école")->evidence, (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(fs::status(support / "vocabulary.json").permissions() & fs::perms::all, Files::ownerReadWrite);

    // Forgetting an unknown term leaves both origins in place; a known one is found by its key,
    // whatever its case.
    memory.forget("never recorded");
    EXPECT_EQ(file()["origins"].size(), 2u);
    memory.forget("KUBERNETES");
    EXPECT_EQ(memory.origin("Kubernetes"), std::nullopt);

    // Reads the file afresh, which shows that the changes were already on disk when the calls
    // returned.
    VocabularyMemory reread(support.path());
    EXPECT_EQ(reread.state(), memory.state());
}

// key() joins "e" and the combining accent U+0301 into one é. Without that, two spellings that
// look alike would have separate origins.
TEST_F(VocabularyMemoryTest, AnotherNormalisationFormFindsTheSameTerm) {
    memory.record("Cafe\u0301", Source::manual, {}, at(100)); // decomposed
    EXPECT_EQ(memory.origin("café")->source, Source::manual);  // composed
    EXPECT_EQ(VocabularyMemory::key("Cafe\u0301"), "café");

    // A file written before keys were composed is read under the composed key.
    Files::writeAtomically(support / "vocabulary.json",
                           R"({"origins":{"cafe\u0301":{"source":"manual","date":100,"evidence":[]}}})");
    VocabularyMemory reread(support.path());
    EXPECT_TRUE(reread.origin("Café"));
}

// Manual and imported origins stay out although 600 and 500 are the newest dates. The rest are
// sorted by date, 300, 200, 100, not by the order of recording, and come back as lower-cased keys.
// The argument is an upper limit, and 0 gives an empty list.
TEST_F(VocabularyMemoryTest, RecentlyLearnedListsOnlyLearnedOriginsNewestFirst) {
    memory.record("Imported", Source::imported, {}, at(500));
    memory.record("Typed", Source::manual, {}, at(600));
    memory.record("Older", Source::edit, {}, at(100));
    memory.record("Newer", Source::usage, {}, at(300));
    memory.record("Middle", Source::context, {}, at(200));
    std::vector<std::string> terms;
    for (const auto& learned : memory.recentlyLearned(200)) terms.push_back(learned.term);
    EXPECT_EQ(terms, (std::vector<std::string>{"newer", "middle", "older"}));
    EXPECT_TRUE(memory.recentlyLearned(0).empty());
    EXPECT_EQ(memory.recentlyLearned(1).size(), 1u);
}

TEST_F(VocabularyMemoryTest, TheQueueTakesBatchesWithinTheCharacterBudget) {
    // One character is left after trimming, too little to keep, and the refusal does not even
    // create the file.
    memory.enqueue("x", " a ", "context", at(1));
    EXPECT_EQ(memory.pendingCount(), 0u);
    EXPECT_FALSE(fs::exists(support / "vocabulary.json"));

    memory.enqueue("A", repeated("字", 4000), "context of A", at(10));
    memory.enqueue("B", " " + repeated("b", 1500) + "\n", "", at(20));
    memory.enqueue("C", repeated("c", 600), std::nullopt, at(30));
    EXPECT_EQ(memory.oldestPending(), at(10));

    // The budget counts characters, not bytes: A's 4000 take 12,000 bytes. A and B make 5500 and
    // fit into 6000; C's 600 would make 6100, so it waits.
    const auto batch = memory.takePending(6000);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].context, "context of A");
    EXPECT_EQ(batch[1].item, (VocabularyMemory::Pending{"B", at(20), repeated("b", 1500)}));
    EXPECT_EQ(batch[1].context, std::nullopt); // an empty context is not kept
    EXPECT_EQ(memory.pendingCount(), 1u);

    // Puts the batch back at the front, ahead of C and with its contexts, so a batch that could
    // not be used loses neither place nor data.
    memory.requeue(batch);
    EXPECT_EQ(memory.oldestPending(), at(10));
    const auto again = memory.takePending(0); // the front item is always taken
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].context, "context of A");
    // B and C are left. Taking is written to disk as well, so a restart would not hand out A
    // again.
    EXPECT_EQ(file()["pending"].size(), 2u);

    // A longer text is cut to 4000 characters; these have one byte each, so size() gives the same
    // number.
    memory.enqueue("D", repeated("d", 5000), std::nullopt, at(40));
    EXPECT_EQ(memory.state().pending.back().text.size(), 4000u);

    memory.dropPending();
    EXPECT_EQ(memory.pendingCount(), 0u);
    EXPECT_EQ(memory.oldestPending(), std::nullopt);
    EXPECT_TRUE(memory.takePending(6000).empty());
}

// The file starts full, with items dated 0 to 2999. One more makes 3001, so the item dated 0 goes
// and 1 becomes the oldest.
TEST_F(VocabularyMemoryTest, TheQueueKeepsTheNewest3000) {
    json queue = json::array();
    for (int index = 0; index < 3000; ++index)
        queue.push_back({{"id", std::to_string(index)}, {"date", index}, {"text", "text"}});
    writeFile({{"origins", json::object()}, {"candidates", json::object()}, {"pending", queue}});
    VocabularyMemory full(support.path());
    full.enqueue("3000", "text", std::nullopt, at(3000));
    EXPECT_EQ(full.pendingCount(), 3000u);
    EXPECT_EQ(full.oldestPending(), at(1));
}

// A marker is stored as a plain number that keeps its fraction. Setting nullopt removes the member
// instead of writing null, and leaves the other marker alone.
TEST_F(VocabularyMemoryTest, MarkersAreWrittenOnlyWhenSet) {
    memory.record("a", Source::manual, {}, at(1));
    EXPECT_FALSE(file().contains("harvestedThrough"));
    memory.setHarvestedThrough(at(1000.5));
    memory.setHistoryOfferedAt(at(2000));
    EXPECT_EQ(file()["harvestedThrough"], 1000.5);
    memory.setHarvestedThrough(std::nullopt);
    EXPECT_FALSE(file().contains("harvestedThrough"));
    EXPECT_EQ(VocabularyMemory(support.path()).historyOfferedAt(), at(2000));
}

// "odd" has a source that is not known and is dropped without its neighbour. The missing queue
// reads as empty, and the null marker as not set.
TEST_F(VocabularyMemoryTest, AnUnreadableMemberLosesOnlyItself) {
    writeFile({{"origins",
                {{"kept", {{"source", "manual"}, {"date", 5}, {"evidence", json::array()}}},
                 {"odd", {{"source", "guessed"}, {"date", 5}, {"evidence", json::array()}}}}},
               {"candidates", {{"cand", {{"term", "Cand"}, {"sightings", json::array({{{"date", 7}, {"example", "e"}}})}}}}},
               {"harvestedThrough", nullptr}});
    VocabularyMemory damaged(support.path());
    const auto state = damaged.state();
    EXPECT_EQ(state.origins.size(), 1u);
    EXPECT_TRUE(state.origins.contains("kept"));
    EXPECT_EQ(state.candidates.at("cand").sightings.size(), 1u);
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(state.harvestedThrough, std::nullopt);

    // The next change writes the file anew, so an origin lost in reading would now be lost for
    // good; "kept" has to stand beside the new item.
    damaged.enqueue("id", "new text", std::nullopt, at(9));
    const json written = file();
    EXPECT_TRUE(written["origins"].contains("kept"));
    EXPECT_EQ(written["pending"].size(), 1u);
}

// With corroboration one sighting is enough: the term gets an origin from context, with the
// example as its evidence, and never stays behind as a candidate.
TEST_F(VocabularyMemoryTest, ACorroboratedFirstSightingLearnsAtOnce) {
    const auto learned = memory.sighting("Corvane", "用 Corvane 写", at(morning), true, shanghai);
    ASSERT_TRUE(learned);
    EXPECT_EQ(learned->source, Source::context);
    EXPECT_EQ(learned->evidence, std::vector<std::string>{"用 Corvane 写"});
    EXPECT_TRUE(memory.state().candidates.empty());
    EXPECT_EQ(memory.origin("corvane"), learned);
}

// A term is learned from usage at its third sighting, or at its second if that falls on another
// local day. Corroboration counts at the first sighting only: a corroborated second on the same
// day still waits. A date already held is not counted again, so the last case stays at two.
TEST_F(VocabularyMemoryTest, TheLearningRuleCountsSightingsAndDays) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, bool>> sightings; // date, corroborated
        std::optional<Source> learned;                  // after the last sighting
        std::size_t sightingsKept;                      // when not learned
    };
    const Case cases[] = {
        {"one sighting", {{morning, false}}, std::nullopt, 1},
        {"two on one day", {{morning, false}, {morning + hour, false}}, std::nullopt, 2},
        {"three on one day", {{morning, false}, {morning + hour, false}, {morning + 2 * hour, false}}, Source::usage, 0},
        {"two on two days", {{morning, false}, {morning + 24 * hour, false}}, Source::usage, 0},
        {"23:50 and 00:10 local", {{morning + 13 * hour + 50 * 60, false}, {morning + 14 * hour + 10 * 60, false}},
         Source::usage, 0},
        {"corroborated second on the same day", {{morning, false}, {morning + hour, true}}, std::nullopt, 2},
        {"the same date again", {{morning, false}, {morning + hour, false}, {morning, false}}, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        tarvish::testing::TemporaryFolder folder;
        VocabularyMemory fresh(folder.path());
        std::optional<TermOrigin> result;
        int index = 0;
        // Judges the answer to the last sighting. 23:50 and 00:10 in Shanghai are 15:50 and 16:10
        // in UTC, one day there but two in the calendar passed in.
        for (const auto& [seconds, corroborated] : c.sightings)
            result = fresh.sighting("SenseVoice", "example " + std::to_string(++index), at(seconds), corroborated,
                                    shanghai);
        EXPECT_EQ(result ? std::optional(result->source) : std::nullopt, c.learned) << c.what;
        const auto state = fresh.state();
        if (c.learned) {
            EXPECT_TRUE(state.candidates.empty()) << c.what;
            std::vector<std::string> expected;
            for (std::size_t n = 1; n <= c.sightings.size(); ++n) expected.push_back("example " + std::to_string(n));
            EXPECT_EQ(result->evidence, expected) << c.what;
        } else {
            EXPECT_EQ(state.candidates.at("sensevoice").sightings.size(), c.sightingsKept) << c.what;
        }
    }
}

TEST_F(VocabularyMemoryTest, SightingsOfKnownOrBlankTermsChangeNothing) {
    memory.record("Known", Source::manual, {}, at(1));
    const auto before = memory.state();
    // Removed so that its return proves a write, since the state itself does not change.
    fs::remove(support / "vocabulary.json");
    // Corroboration does not learn a known term anew. A nullopt therefore does not mean that the
    // term is still a candidate.
    EXPECT_EQ(memory.sighting("KNOWN", "e", at(morning), true, shanghai), std::nullopt);
    EXPECT_EQ(memory.sighting(" \n", "e", at(morning), true, shanghai), std::nullopt);
    EXPECT_EQ(memory.state(), before);
    EXPECT_TRUE(fs::exists(support / "vocabulary.json")); // written all the same
}

// Both spellings share the key "github", so they count as one candidate. The later spelling wins,
// and the first example of 200 characters is cut to 160.
TEST_F(VocabularyMemoryTest, ACandidateKeepsTheLatestSpellingAndAShortExample) {
    memory.sighting("github", repeated("e", 200), at(morning), false, shanghai);
    memory.sighting("GitHub", "second", at(morning + 1), false, shanghai);
    const auto candidate = memory.state().candidates.at("github");
    EXPECT_EQ(candidate.term, "GitHub");
    EXPECT_EQ(candidate.sightings[0].example, repeated("e", 160));

    // Learned from old dictations, dated now.
    const auto before = std::chrono::system_clock::now();
    // The third sighting within two seconds learns by number, not by days. The origin gets the
    // time of learning, not the sighting's date.
    const auto learned = memory.sighting("GitHub", "third", at(morning + 2), false, shanghai);
    ASSERT_TRUE(learned);
    EXPECT_GE(learned->date, before);
    memory.record("Recorded", Source::manual, {}, at(1));
    EXPECT_EQ(memory.sighting("Recorded", "x", at(morning), false, shanghai), std::nullopt);
}

TEST_F(VocabularyMemoryTest, TheCandidateLimitDropsTheFewestAndOldestSightings) {
    json candidates = json::object();
    for (int index = 0; index < 2999; ++index)
        candidates["c" + std::to_string(index)] = {
            {"term", "C" + std::to_string(index)},
            {"sightings", json::array({{{"date", morning + index}, {"example", "e"}}})}};
    // Fills the 3000 places. Its dates, 1 and 2, are the oldest of all, so only its second
    // sighting can save it.
    candidates["twice"] = {{"term", "Twice"},
                           {"sightings", json::array({{{"date", 1}, {"example", "e"}}, {{"date", 2}, {"example", "e"}}})}};
    writeFile({{"origins", json::object()}, {"candidates", candidates}, {"pending", json::array()}});
    VocabularyMemory full(support.path());

    // Older than every one-sighting candidate: dropped at once.
    full.sighting("Oldest", "e", at(morning - 10), false, shanghai);
    auto state = full.state();
    EXPECT_EQ(state.candidates.size(), 3000u);
    EXPECT_FALSE(state.candidates.contains("oldest"));

    // Again 3001 candidates. Among those seen once, c0 has the oldest date and makes room; "twice"
    // stays, because the number of sightings is compared before the date.
    full.sighting("Newest", "e", at(morning + 5000), false, shanghai);
    state = full.state();
    EXPECT_EQ(state.candidates.size(), 3000u);
    EXPECT_TRUE(state.candidates.contains("newest"));
    EXPECT_FALSE(state.candidates.contains("c0"));
    EXPECT_TRUE(state.candidates.contains("twice"));
}

// Makes 480 changes from eight threads. If an older state could be written after a newer one, the
// file would end up behind the memory and the last comparison would fail.
TEST_F(VocabularyMemoryTest, ConcurrentChangesLeaveTheNewestStateOnDisk) {
    std::vector<std::thread> threads;
    // The number is captured by value because the loop goes on changing it while the threads run.
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&, thread] {
            for (int index = 0; index < 30; ++index) {
                memory.enqueue(std::to_string(thread) + "-" + std::to_string(index), "some text", std::nullopt,
                               at(index));
                // Steps of 100 keep the terms of the threads apart, as index stays below 30. The
                // 240 queued items are far from the limit of 3000, so none is dropped.
                memory.record("term" + std::to_string(thread * 100 + index), Source::manual, {}, at(index));
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(VocabularyMemory(support.path()).state(), memory.state());
}

} // namespace
} // namespace tarvish
