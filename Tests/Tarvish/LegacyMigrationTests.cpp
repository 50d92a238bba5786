// The start-up migration from earlier identities, each run in a process of its own over real folders
// in a temporary home; and the once-only keychain migration over the in-memory keychain.
#include "Support/ChildProcess.h"
#include "Support/InMemoryKeychain.h"
#include "Support/TemporaryFolder.h"
#include "Tarvish/Shell/LegacyMigration.h"
#include "TarvishCore/Platform/ApplicationProcess.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The keychain tests below use this process's own defaults domain: it lives in a private folder.
const tarvish::testing::TemporaryFolder configuration;
// Runs during static initialisation, after the folder declared above it exists and before any test
// can touch the defaults. The result is kept so that SetUp can refuse to run against the user's
// real configuration.
const bool configurationInPlace = ::setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1) == 0;

// The stream is a temporary, closed at the end of its statement, so the content is on disk before
// a probe process starts.
void put(const fs::path& file, const std::string& content = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

// A missing file gives a marker text, so a comparison fails with a readable message.
std::string contentOf(const fs::path& file) { return Files::read(file).value_or("<missing>"); }

// The messages of a log file, without their times.
std::vector<std::string> messagesIn(const fs::path& log) {
    std::vector<std::string> messages;
    std::istringstream lines(Files::read(log).value_or(""));
    // "2025-01-01T00:00:00.000Z tarvish launched" becomes "tarvish launched". A line without a
    // space is kept whole, because npos + 1 wraps to 0.
    for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.find(' ') + 1));
    return messages;
}

// Each test lays out the folders and preference files of former identities in a temporary home,
// runs the migration in a child process and reads the folders, preferences and log it left.
// Nothing is migrated inside the test process itself.
class StartUpMigration : public ::testing::Test {
protected:
    void runMigration() {
        // Every base folder is redirected along with HOME, since an inherited XDG variable would
        // take precedence over the temporary home.
        tarvish::testing::ChildProcess probe(tarvish::testing::buildTree::legacyMigration, {},
                                             {{"HOME", home.path()},
                                              {"XDG_DATA_HOME", data},
                                              {"XDG_STATE_HOME", state},
                                              {"XDG_CONFIG_HOME", config},
                                              {"XDG_CACHE_HOME", home / "cache"}});
        // The exit code is only there once the probe has ended, so the tests read finished
        // results.
        ASSERT_EQ(probe.finish().exitCode, 0);
    }

    void writeDomain(const std::string& name, const json& values) {
        put(config / (name + ".json"), values.dump());
    }
    // A domain without a file gives a null value, which tests use to tell "never written" from an
    // empty object.
    json domain(const std::string& name) const {
        auto text = Files::read(config / (name + ".json"));
        return text ? json::parse(*text) : json();
    }
    std::vector<std::string> logged() const { return messagesIn(state / "Corvane" / "corvane.log"); }

    // A copy of `program` under the executable name `name`, the way an application is found.
    fs::path programNamed(const std::string& name, const fs::path& program) {
        const fs::path copy = home / "bin" / name;
        fs::create_directories(copy.parent_path());
        // Throws if the copy already exists, so a test can use each name only once.
        fs::copy_file(program, copy);
        return copy;
    }

    // Declared before the three paths because they are built from it.
    tarvish::testing::TemporaryFolder home;
    const fs::path data = home / "data";
    const fs::path state = home / "state";
    const fs::path config = home / "config";
};

// A preference file alone does not set off the migration: there must also be a former data or log
// folder. No new folder and no log may appear either.
TEST_F(StartUpMigration, WithoutFormerFoldersNothingHappensEvenWithFormerPreferences) {
    writeDomain("app.tarvish.Tarvish", {{"tarvish.settings.v1", "old"}});
    runMigration();
    EXPECT_TRUE(domain("app.corvane.Corvane").is_null());
    EXPECT_FALSE(fs::exists(state / "Corvane"));
    EXPECT_FALSE(fs::exists(data / "Corvane"));
}

// Tarvish comes first and its data folder moves as a whole. Ombrine then finds the new folder in
// place, so it only adds what is missing: vocabulary.json moves, while its history stays behind
// because Tarvish has already supplied one.
TEST_F(StartUpMigration, BothFormerIdentitiesMoveInAndTheFirstSuppliesThePreferences) {
    put(data / "Tarvish" / "History" / "history.sqlite", "tarvish history");
    put(data / "Tarvish" / "phone-mic.json", "tarvish phones");
    put(state / "Tarvish" / "tarvish.log", "2025-01-01T00:00:00.000Z tarvish launched\n");
    writeDomain("app.tarvish.Tarvish", {{"tarvish.settings.v1", "tarvish settings"}, {"tarvish.flag", true}});
    put(data / "Ombrine" / "History" / "history.sqlite", "ombrine history");
    put(data / "Ombrine" / "vocabulary.json", "ombrine terms");
    writeDomain("app.ombrine.Ombrine", {{"ombrine.settings.v1", "ombrine settings"}, {"ombrine.other", 1}});
    writeDomain("app.corvane.Corvane", {{"corvane.window", "current"}});

    runMigration();

    EXPECT_EQ(contentOf(data / "Corvane" / "History" / "history.sqlite"), "tarvish history");
    EXPECT_EQ(contentOf(data / "Corvane" / "vocabulary.json"), "ombrine terms");
    // This file is not carried over under its name, although the rest of its folder is; the old
    // folder is gone too, as the next check shows.
    EXPECT_FALSE(fs::exists(data / "Corvane" / "phone-mic.json"));
    EXPECT_FALSE(fs::exists(data / "Tarvish"));
    EXPECT_EQ(contentOf(data / "Ombrine" / "History" / "history.sqlite"), "ombrine history"); // current wins
    // The former log is continued, not replaced: its old message comes first and the migration's
    // summary last.
    EXPECT_EQ(logged().front(), "tarvish launched");
    // The prefix of each key is renamed, so tarvish.flag becomes corvane.flag. The value already
    // there survives, and nothing comes from Ombrine once Tarvish has supplied preferences.
    EXPECT_EQ(domain("app.corvane.Corvane"), (json{{"corvane.window", "current"},
                                                   {"corvane.settings.v1", "tarvish settings"},
                                                   {"corvane.flag", true}}));
    EXPECT_EQ(logged().back(), "migrated from earlier names: Application Support/Tarvish; Logs/Tarvish (1 files); "
                               "2 preferences from app.tarvish.Tarvish; Application Support/Ombrine (1 items merged)");

    // The next launch finds nothing left to move.
    const size_t lines = logged().size();
    // Ombrine's folder still exists with its history, so this run meets a former folder again. It
    // has nothing it may move and must therefore log nothing.
    runMigration();
    EXPECT_EQ(logged().size(), lines);
    EXPECT_EQ(contentOf(data / "Ombrine" / "History" / "history.sqlite"), "ombrine history");
}

TEST_F(StartUpMigration, TheSecondIdentitySuppliesPreferencesWhenTheFirstHasNone) {
    // A log folder is enough to set off the migration; there is no data folder, so the summary
    // names only logs and preferences.
    put(state / "Ombrine" / "ombrine.log", "2025-01-01T00:00:00.000Z ombrine launched\n");
    writeDomain("app.ombrine.Ombrine", {{"ombrine.settings.v1", "ombrine settings"}});
    runMigration();
    EXPECT_EQ(domain("app.corvane.Corvane"), (json{{"corvane.settings.v1", "ombrine settings"}}));
    EXPECT_EQ(logged().back(),
              "migrated from earlier names: Logs/Ombrine (1 files); 1 preferences from app.ombrine.Ombrine");
}

TEST_F(StartUpMigration, ARunningFormerApplicationIsAskedToQuitAndNothingElse) {
    put(data / "Tarvish" / "vocabulary.json", "terms");
    tarvish::testing::ChildProcess former(programNamed("Tarvish", "/bin/sleep"), {"60"});
    // Its name merely begins like the former application's. It must neither be found under that
    // identity nor be asked to quit.
    tarvish::testing::ChildProcess lookalike(programNamed("Tarvish-helper", "/bin/sleep"), {"60"});
    // Makes sure the former application is really running and found; otherwise its absence after
    // the migration would prove nothing.
    ASSERT_EQ(ApplicationProcess::withBundleIdentifier("app.tarvish.Tarvish").size(), 1u);

    runMigration();

    EXPECT_TRUE(ApplicationProcess::withBundleIdentifier("app.tarvish.Tarvish").empty());
    EXPECT_EQ(ApplicationProcess::withBundleIdentifier("test.Tarvish-helper").size(), 1u);
    EXPECT_EQ(contentOf(data / "Corvane" / "vocabulary.json"), "terms");
    // The request to quit comes first in the summary, and the data still moves in the same run
    // because the process ended.
    EXPECT_EQ(logged().back(), "migrated from earlier names: asked Tarvish to quit; Application Support/Tarvish");
}

TEST_F(StartUpMigration, AFormerApplicationThatStaysRunningKeepsItsDataForTheNextLaunch) {
    put(data / "Tarvish" / "vocabulary.json", "tarvish terms");
    writeDomain("app.tarvish.Tarvish", {{"tarvish.settings.v1", "tarvish settings"}});
    put(data / "Ombrine" / "corrections.json", "ombrine corrections");
    // The empty trap makes bash ignore the termination signal, and read keeps it waiting on its
    // input. A copy of sleep, as used above, would end at the first request.
    tarvish::testing::ChildProcess stubborn(programNamed("Tarvish", "/bin/bash"), {"-c", "trap '' TERM; read line"});

    runMigration(); // waits the full five seconds for the former application

    EXPECT_EQ(ApplicationProcess::withBundleIdentifier("app.tarvish.Tarvish").size(), 1u);
    EXPECT_EQ(contentOf(data / "Tarvish" / "vocabulary.json"), "tarvish terms");
    // A former application that will not quit holds back only its own identity; Ombrine's data
    // moves in the same run.
    EXPECT_EQ(contentOf(data / "Corvane" / "corrections.json"), "ombrine corrections");
    EXPECT_FALSE(fs::exists(data / "Corvane" / "vocabulary.json"));
    // The preferences wait together with the data, so the next launch can still move both.
    EXPECT_TRUE(domain("app.corvane.Corvane").is_null());
    EXPECT_EQ(logged().back(), "migrated from earlier names: Tarvish still running, its data moves next launch; "
                               "Application Support/Ombrine");
}

// Unlike the folder tests, these call the migration in this process, so they share its defaults,
// log and keychain store. Setup and teardown put that shared state back around each test.
class SecretsMigration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(configurationInPlace);
        // The flag stays in the defaults after a test and would turn the next test's migration
        // into a run that does nothing.
        UserDefaults::standard().remove("corvane.migration.secrets.v1");
        Keychain::setStoreForTesting(keychain);
    }
    // The store is set for the whole process, so the in-memory one must not stay in place after
    // its test.
    void TearDown() override { Keychain::setStoreForTesting(nullptr); }

    // The log lines written since the test began.
    std::vector<std::string> loggedSinceStart() {
        // Messages may still be waiting to be written, so they are flushed before the file is
        // read.
        Log::flushForTesting();
        auto all = messagesIn(Log::url());
        // The min keeps the start inside the list even if the log got shorter: with 5 lines before
        // and 3 now, the result is empty.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), linesBefore)), all.end()};
    }

    std::shared_ptr<tarvish::testing::InMemoryKeychain> keychain =
        std::make_shared<tarvish::testing::InMemoryKeychain>();
    // Counted while the fixture is constructed, before SetUp, so lines left by earlier tests are
    // not taken for this one's.
    const size_t linesBefore = [] {
        Log::flushForTesting();
        return messagesIn(Log::url()).size();
    }();
};

// Tarvish's one key is copied although it needs the prompt. Of Ombrine's three, the token is
// copied, the Anthropic key is already there from Tarvish, and the Qwen key would need a prompt,
// so it counts as not readable. That gives the 1, 0, 0 and 1, 1, 1 in the log.
TEST_F(SecretsMigration, CopiesEachIdentityOnceAndAsksOnlyWhereAllowed) {
    keychain->write("tarvish key", "app.tarvish.Tarvish", "anthropic-api-key");
    keychain->requireUserInteraction("app.tarvish.Tarvish", "anthropic-api-key"); // the prompt is allowed
    keychain->write("ombrine token", "app.ombrine.Ombrine", "proxy-token");
    keychain->write("ombrine key", "app.ombrine.Ombrine", "anthropic-api-key");
    keychain->write("ombrine qwen", "app.ombrine.Ombrine", "llm-key.qwen");
    keychain->requireUserInteraction("app.ombrine.Ombrine", "llm-key.qwen"); // no prompt for this identity

    LegacyMigration::migrateSecrets();

    EXPECT_EQ(keychain->read("app.corvane.Corvane", "anthropic-api-key"), "tarvish key");
    EXPECT_EQ(keychain->read("app.corvane.Corvane", "proxy-token"), "ombrine token");
    EXPECT_EQ(keychain->read("app.corvane.Corvane", "llm-key.qwen"), std::nullopt);
    // The flag is set even though one key could not be read, so that key is not tried again.
    EXPECT_TRUE(UserDefaults::standard().boolean("corvane.migration.secrets.v1"));
    EXPECT_EQ(loggedSinceStart(),
              (std::vector<std::string>{
                  "migrated Keychain items from app.tarvish.Tarvish: 1 copied, 0 already there, 0 not readable",
                  "migrated Keychain items from app.ombrine.Ombrine: 1 copied, 1 already there, 1 not readable"}));

    // Once per account: a later run copies nothing, even what has become readable.
    keychain->write("new token", "app.tarvish.Tarvish", "llm-key.openai");
    LegacyMigration::migrateSecrets();
    EXPECT_EQ(keychain->read("app.corvane.Corvane", "llm-key.openai"), std::nullopt);
    // Still the two lines of the first run: a run stopped by the flag logs nothing.
    EXPECT_EQ(loggedSinceStart().size(), 2u);
}

TEST_F(SecretsMigration, NothingToCopyLogsNothingAndStillSetsTheFlag) {
    LegacyMigration::migrateSecrets();
    // With the flag set even after an empty search, later launches need not go through the
    // keychain again.
    EXPECT_TRUE(UserDefaults::standard().boolean("corvane.migration.secrets.v1"));
    EXPECT_TRUE(loggedSinceStart().empty());
}

} // namespace
} // namespace tarvish
