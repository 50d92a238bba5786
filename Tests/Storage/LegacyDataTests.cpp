// Bringing an earlier identity's folders, defaults and keychain items over, on real folders and the
// in-memory keychain.
#include "Support/InMemoryKeychain.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/LegacyData.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/resource.h>
#include <functional>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using LegacyData::Source;
using nlohmann::json;

// Creates the parent folders first, since an ofstream does not make them. An existing file is
// overwritten, and the temporary stream closes at the end of its statement, so the content is on
// disk when the helper returns.
void put(const fs::path& file, const std::string& content = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

// A file that cannot be read gives a marker text, so a comparison fails with a readable message
// instead of an empty optional.
std::string contentOf(const fs::path& file) { return Files::read(file).value_or("<missing>"); }

// Former and current folders are siblings: data/Tarvish beside data/Corvane, and state/Tarvish
// beside state/Corvane. The fixture creates none of the four, so each test decides which of them
// exist before it calls moveTarvish().
class LegacyFolders : public ::testing::Test {
protected:
    // Passes the two parent folders, not the identity's own ones, followed by the folder name and
    // log file name to take on. The result holds one text fragment for each folder from which
    // something moved.
    std::vector<std::string> moveTarvish() {
        return LegacyData::moveFolders(Source::tarvish, support, logs, "Corvane", "corvane.log");
    }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    tarvish::testing::TemporaryFolder root;
    const fs::path support = root / "data";
    const fs::path logs = root / "state";
    const fs::path oldSupport = support / "Tarvish";
    const fs::path newSupport = support / "Corvane";
    const fs::path oldLogs = logs / "Tarvish";
    const fs::path newLogs = logs / "Corvane";
};

// An absent former folder must leave no trace, so the test also checks that no empty current log
// folder appears.
TEST_F(LegacyFolders, NothingToMoveGivesNoFragments) {
    put(newSupport / "history.sqlite");
    EXPECT_TRUE(moveTarvish().empty());
    EXPECT_EQ(contentOf(newSupport / "history.sqlite"), "x");
    EXPECT_FALSE(fs::exists(newLogs));
}

// With no current folder the former one is taken over whole, except for phone-mic.json, which is
// dropped rather than left behind. The fragment's "Application Support" is a fixed label: the real
// parent here is called "data".
TEST_F(LegacyFolders, AFormerFolderMovesWholeWithoutItsPairedPhones) {
    put(oldSupport / "History" / "history.sqlite", "old history");
    put(oldSupport / "phone-mic.json", "paired phones");
    EXPECT_EQ(moveTarvish(), std::vector<std::string>{"Application Support/Tarvish"});
    EXPECT_FALSE(fs::exists(oldSupport));
    EXPECT_EQ(contentOf(newSupport / "History" / "history.sqlite"), "old history");
    EXPECT_FALSE(fs::exists(newSupport / "phone-mic.json"));
}

// A Finder file and empty folders do not count as content, so this is a replacement and not a
// merge. That shows in the fragment, which carries no merged count, and in the current Models
// folder being gone afterwards.
TEST_F(LegacyFolders, ACurrentFolderWithoutFilesIsReplacedByTheFormerOne) {
    put(newSupport / "Models" / ".DS_Store");
    fs::create_directories(newSupport / "History" / "audio");
    put(oldSupport / "vocabulary.json", "old terms");
    EXPECT_EQ(moveTarvish(), std::vector<std::string>{"Application Support/Tarvish"});
    EXPECT_EQ(contentOf(newSupport / "vocabulary.json"), "old terms");
    EXPECT_FALSE(fs::exists(newSupport / "Models"));
}

// Both folders hold files here, so they are merged item by item. An item moves only if its name is
// free in the current folder or taken there by an empty folder; Models is the one folder whose
// children are compared in the same way.
TEST_F(LegacyFolders, MergingKeepsCurrentItemsAndGoesOneLevelIntoModelsOnly) {
    put(newSupport / "vocabulary.json", "current terms");
    put(newSupport / "Models" / "sense-voice" / "model.onnx", "current model");
    put(newSupport / "Voices" / "mic.json", "current profile");
    fs::create_directories(newSupport / "Empty");

    put(oldSupport / "vocabulary.json", "old terms");                          // current wins
    put(oldSupport / "Models" / "sense-voice" / "tokens.txt", "old tokens");   // not merged two levels deep
    put(oldSupport / "Models" / "whisper" / "encoder.onnx", "old whisper");    // merged into Models
    put(oldSupport / "Voices" / "other-mic.json", "old profile");              // Voices is not merged
    put(oldSupport / "Empty" / "kept.txt", "filled");                          // an empty current folder gives way
    put(oldSupport / "corrections.json", "old corrections");                   // missing in the current folder

    // The three are Models/whisper, Empty and corrections.json. A folder that moves counts as one
    // item however many files it holds, and vocabulary.json, sense-voice and Voices stay where
    // they were.
    EXPECT_EQ(moveTarvish(), std::vector<std::string>{"Application Support/Tarvish (3 items merged)"});
    EXPECT_EQ(contentOf(newSupport / "vocabulary.json"), "current terms");
    EXPECT_EQ(contentOf(newSupport / "Models" / "whisper" / "encoder.onnx"), "old whisper");
    EXPECT_FALSE(fs::exists(newSupport / "Models" / "sense-voice" / "tokens.txt"));
    EXPECT_FALSE(fs::exists(newSupport / "Voices" / "other-mic.json"));
    EXPECT_EQ(contentOf(newSupport / "Empty" / "kept.txt"), "filled");
    EXPECT_EQ(contentOf(newSupport / "corrections.json"), "old corrections");
    // What the current identity already had stays behind in the former folder.
    EXPECT_EQ(contentOf(oldSupport / "vocabulary.json"), "old terms");
    EXPECT_EQ(contentOf(oldSupport / "Models" / "sense-voice" / "tokens.txt"), "old tokens");
}

// A merge that moves nothing is not reported, and the former folder is kept because it still holds
// a file the user may want.
TEST_F(LegacyFolders, AFormerFolderWhoseEveryItemIsPresentStaysAndAddsNoFragment) {
    put(newSupport / "vocabulary.json", "current");
    put(oldSupport / "vocabulary.json", "old");
    EXPECT_TRUE(moveTarvish().empty());
    EXPECT_EQ(contentOf(oldSupport / "vocabulary.json"), "old");
    EXPECT_EQ(contentOf(newSupport / "vocabulary.json"), "current");
}

// Once corrections.json has moved, just .DS_Store is left. It neither counts as a merged item nor
// keeps the former folder alive.
TEST_F(LegacyFolders, AFormerFolderLeftWithoutFilesIsRemoved) {
    put(newSupport / "vocabulary.json", "current");
    put(oldSupport / "corrections.json", "old");
    put(oldSupport / ".DS_Store");
    EXPECT_EQ(moveTarvish(), std::vector<std::string>{"Application Support/Tarvish (1 items merged)"});
    EXPECT_FALSE(fs::exists(oldSupport));
}

// A log file that starts with the former name gets the current one with the rest kept, so
// tarvish.1.log becomes corvane.1.log. Another name, such as crash.txt, moves unchanged. The
// fragment counts the files that moved.
TEST_F(LegacyFolders, LogFilesTakeTheCurrentNameWhereItIsFree) {
    put(oldLogs / "tarvish.log", "old log");
    put(oldLogs / "tarvish.1.log", "old backup");
    put(oldLogs / "crash.txt", "crash");
    EXPECT_EQ(moveTarvish(), std::vector<std::string>{"Logs/Tarvish (3 files)"});
    EXPECT_EQ(contentOf(newLogs / "corvane.log"), "old log");
    EXPECT_EQ(contentOf(newLogs / "corvane.1.log"), "old backup");
    EXPECT_EQ(contentOf(newLogs / "crash.txt"), "crash");
    EXPECT_FALSE(fs::exists(oldLogs));
    // The new log folder is open to its owner alone (0700). The mask drops the set-id and sticky
    // bits before the comparison.
    EXPECT_EQ(fs::status(newLogs).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A log file has two chances: its renamed form, then its own former name inside the current
// folder. The first run finds corvane.log taken and uses tarvish.log; the second finds both taken
// and leaves the file alone.
TEST_F(LegacyFolders, ALogFileWhoseNamesAreTakenStays) {
    put(newLogs / "corvane.log", "current log");
    put(oldLogs / "tarvish.log", "old log");
    EXPECT_EQ(moveTarvish(), std::vector<std::string>{"Logs/Tarvish (1 files)"});
    EXPECT_EQ(contentOf(newLogs / "corvane.log"), "current log");
    EXPECT_EQ(contentOf(newLogs / "tarvish.log"), "old log");

    // Put recreates the former folder if the first run removed it.
    put(oldLogs / "tarvish.log", "older log");
    EXPECT_TRUE(moveTarvish().empty());
    EXPECT_EQ(contentOf(oldLogs / "tarvish.log"), "older log"); // the folder stays: it still holds a file
    EXPECT_EQ(contentOf(newLogs / "tarvish.log"), "old log");
}

TEST_F(LegacyFolders, BothFoldersGiveTheirFragmentsDataFirst) {
    put(oldSupport / "vocabulary.json");
    put(oldLogs / "tarvish.log");
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces. Vector equality makes the order of the fragments part of the check.
    EXPECT_EQ(moveTarvish(), (std::vector<std::string>{"Application Support/Tarvish", "Logs/Tarvish (1 files)"}));
}

// Pins what counts as content when a folder is judged empty: regular files at any depth, hidden
// ones included, but not folders, links or .DS_Store.
TEST(LegacyHasFiles, CountsOnlyRegularFilesOtherThanFinderFiles) {
    tarvish::testing::TemporaryFolder root;
    struct Case {
        const char* what;
        // Receives a path that does not exist yet; the "missing" case leaves it that way.
        std::function<void(const fs::path&)> make;
        bool hasFiles;
    };
    const std::vector<Case> cases{
        {"missing", [](const fs::path&) {}, false},
        {"empty", [](const fs::path& folder) { fs::create_directories(folder); }, false},
        {"only folders and .DS_Store",
         [](const fs::path& folder) {
             fs::create_directories(folder / "a" / "b");
             put(folder / "a" / ".DS_Store");
         },
         false},
        {"a link to a file",
         [&](const fs::path& folder) {
             // The target lies outside the folder under test, so the link is the sole thing in it
             // that could be counted.
             put(root / "elsewhere.txt");
             fs::create_directories(folder);
             fs::create_symlink(root / "elsewhere.txt", folder / "link");
         },
         false},
        {"a hidden file deep down", [](const fs::path& folder) { put(folder / "a" / "b" / ".hidden"); }, true},
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        // Each case gets a folder of its own, named by its index, so that no case sees what
        // another one made.
        const fs::path folder = root / std::to_string(index);
        cases[index].make(folder);
        EXPECT_EQ(LegacyData::hasFiles(folder), cases[index].hasFiles) << cases[index].what;
    }
}

// The tree holds folders only, so a complete walk would answer false. The expected true can
// therefore come only from the walk failing, which must read as "may hold files" and not as empty.
TEST(LegacyHasFiles, AFolderThatCannotBeWalkedCountsAsHoldingFiles) {
    tarvish::testing::TemporaryFolder root;
    const fs::path folder = root / "Corvane";
    fs::create_directories(folder / "a" / "b" / "c" / "d" / "e" / "f");
    // Too few descriptors for the walk to reach the bottom: it fails part-way, as on a busy process.
    int open = 0;
    // The count includes the descriptor this iterator itself holds. With 5 in use and numbered
    // without gaps it gives 6, the limit becomes 7, and two numbers stay free for a tree seven
    // folders deep.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again without special rights.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The answer is kept in a variable so that the limit is restored before anything else, such as
    // a failure report or the folder's cleanup, needs a descriptor.
    const bool holds = LegacyData::hasFiles(folder);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(holds);
}

// The function returns just the entries to add to the current domain, not the merged domain. An
// empty object therefore means that nothing is to be copied.
TEST(LegacyPreferences, CopyOnlyWhenTheFormerSettingsExistAndTheCurrentOnesDoNot) {
    // One key of each kind: the settings document, another key with the former prefix, a key
    // without a prefix, and one that already has the current prefix. The first two are renamed and
    // the others keep their names.
    const json formerDomain = {{"tarvish.settings.v1", "old document"},
                               {"tarvish.migration.secrets.v1", true},
                               {"AppleLanguages", json::array({"zh-Hans"})},
                               {"corvane.window", "kept"}};
    struct Case {
        const char* what;
        json former;
        json current;
        json expected;
    };
    // A null domain and an empty one give the same result. In the last case the secrets key is
    // compared under its new name, and its stored false still counts as present, so it is left out
    // although the former value is true.
    const std::vector<Case> cases{
        {"absent former domain", json(), json::object(), json::object()},
        {"empty former domain", json::object(), json::object(), json::object()},
        {"former domain without its settings", {{"tarvish.other", 1}}, json::object(), json::object()},
        {"current settings present", formerDomain, {{"corvane.settings.v1", "current"}}, json::object()},
        {"renamed and unchanged keys",
         formerDomain,
         json::object(),
         {{"corvane.settings.v1", "old document"},
          {"corvane.migration.secrets.v1", true},
          {"AppleLanguages", json::array({"zh-Hans"})},
          {"corvane.window", "kept"}}},
        {"present keys are never overwritten",
         formerDomain,
         {{"AppleLanguages", "current"}, {"corvane.migration.secrets.v1", false}},
         {{"corvane.settings.v1", "old document"}, {"corvane.window", "kept"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LegacyData::preferences(c.former, Source::tarvish, c.current, "corvane.settings.v1"), c.expected)
            << c.what;
}

TEST(LegacySources, TwoFormerIdentitiesInOrder) {
    // An assertion that ends the test, since the lines below index into the list.
    ASSERT_EQ(Source::all().size(), 2u);
    EXPECT_EQ(Source::all()[0].bundleID, "app.tarvish.Tarvish");
    EXPECT_TRUE(Source::all()[0].keychainPrompt);
    EXPECT_EQ(Source::all()[1].bundleID, "app.ombrine.Ombrine");
    EXPECT_EQ(Source::all()[1].settingsKey, "ombrine.settings.v1");
    EXPECT_FALSE(Source::all()[1].keychainPrompt);
}

// Puts an in-memory keychain behind the static Keychain interface for the length of one test. The
// tests share the object with it, so they can prepare items and failures directly and then look at
// what a copy left behind.
class LegacySecrets : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setStoreForTesting(keychain); }
    // The store is process-wide, so it is reset here to keep one test's items out of the next.
    void TearDown() override { Keychain::setStoreForTesting(nullptr); }

    // The accounts listed here are tried in addition to those the former service lists itself. The
    // flag decides whether an item that needs the user's consent may be read.
    LegacyData::SecretsReport copy(bool allowPrompt, const std::vector<std::string>& accounts = {"anthropic-api-key",
                                                                                                  "proxy-token"}) {
        return LegacyData::copySecrets(former, current, accounts, allowPrompt);
    }

    std::shared_ptr<tarvish::testing::InMemoryKeychain> keychain =
        std::make_shared<tarvish::testing::InMemoryKeychain>();
    const std::string former = "app.ombrine.Ombrine";
    const std::string current = "app.corvane.Corvane";
};

TEST_F(LegacySecrets, CopiesFormerAndListedAccountsKeepingPresentOnes) {
    // Mind the argument order: write takes the secret first, then service and account, while read
    // takes service and account.
    keychain->write("old anthropic", former, "anthropic-api-key");
    keychain->write("old phone key", former, "phone.1"); // listed by the former service only
    keychain->write("old proxy", former, "proxy-token");
    keychain->write("current proxy", current, "proxy-token");
    keychain->write("", former, "llm-key.qwen");

    // Copied are the anthropic key and phone.1, kept is the current proxy token. The empty qwen
    // item appears in none of the three counts.
    EXPECT_EQ(copy(false), (LegacyData::SecretsReport{.copied = 2, .kept = 1, .failed = 0}));
    EXPECT_EQ(keychain->read(current, "anthropic-api-key"), "old anthropic");
    EXPECT_EQ(keychain->read(current, "phone.1"), "old phone key");
    EXPECT_EQ(keychain->read(current, "proxy-token"), "current proxy");
    EXPECT_EQ(keychain->read(current, "llm-key.qwen"), std::nullopt); // empty values are not copied

    // A second copy finds everything present.
    EXPECT_EQ(copy(false), (LegacyData::SecretsReport{.copied = 0, .kept = 3, .failed = 0}));
}

// An item that exists with an empty value is treated as absent: it is overwritten and counted as
// copied, not as kept.
TEST_F(LegacySecrets, AnEmptyCurrentItemIsFilled) {
    keychain->write("old", former, "proxy-token");
    keychain->write("", current, "proxy-token");
    EXPECT_EQ(copy(false), (LegacyData::SecretsReport{.copied = 1}));
    EXPECT_EQ(keychain->read(current, "proxy-token"), "old");
}

TEST_F(LegacySecrets, ItemsNeedingTheUserAreReadOnlyWhereAPromptIsAllowed) {
    keychain->write("locked", former, "anthropic-api-key");
    keychain->requireUserInteraction(former, "anthropic-api-key");

    // The locked item counts as failed and nothing is written for it, so a later copy with prompts
    // can still pick it up. The proxy token, listed but stored nowhere, adds nothing.
    EXPECT_EQ(copy(false), (LegacyData::SecretsReport{.failed = 1}));
    EXPECT_EQ(keychain->read(current, "anthropic-api-key"), std::nullopt);

    EXPECT_EQ(copy(true), (LegacyData::SecretsReport{.copied = 1}));
    EXPECT_EQ(keychain->read(current, "anthropic-api-key"), "locked");
}

TEST_F(LegacySecrets, FailedReadsAndWritesCountAsFailed) {
    keychain->write("old", former, "anthropic-api-key");
    keychain->failWrites(-61);
    EXPECT_EQ(copy(false), (LegacyData::SecretsReport{.failed = 1}));
    // Lets writes succeed again, so that the failures below come from reading alone.
    keychain->failWrites(std::nullopt);

    // Nothing can be listed or read: the silent reads are not allowed, the prompted reads fail.
    keychain->failReads(-25308);
    // With no listing, just the two accounts passed in are tried. Both count as failed, even the
    // proxy token that was never stored, because a read error is not taken to mean that the item
    // is absent.
    EXPECT_EQ(copy(true), (LegacyData::SecretsReport{.failed = 2}));
    EXPECT_EQ(copy(false), (LegacyData::SecretsReport{.failed = 2}));
}

// An account found nowhere is not a failure, so a user without former secrets gets an all-zero
// report.
TEST_F(LegacySecrets, ListedAccountsMissingEverywhereCountNothing) {
    EXPECT_EQ(copy(true).total(), 0);
}

} // namespace
} // namespace tarvish
