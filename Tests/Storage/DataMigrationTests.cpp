// Backups: real archives written by the export and read back, and archives crafted here that try to
// write outside the unpacking folder or to overwhelm it.
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/BackupArchive.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/DataMigration.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/ScratchFolder.h"
#include "TarvishCore/Support/UnixTime.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using DataMigration::MigrationError;
using nlohmann::json;

// Scratch folders go to this process's own cache folder, so that a test can see them all gone.
const tarvish::testing::TemporaryFolder caches;
// Runs before main and after the folder above is constructed, because objects in one source file
// are initialised in order. The result is kept for SetUp to check, since an assertion cannot be
// made here.
const bool cachesInPlace = ::setenv("XDG_CACHE_HOME", caches.path().c_str(), 1) == 0;

// Replaces an existing file. The stream is a temporary that closes at the end of its statement, so
// the content is written out before the function returns.
void put(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// The marker tells a file that cannot be read from an empty one, so a comparison with "" does not
// pass by accident.
std::string contentOf(const fs::path& file) { return Files::read(file).value_or("<missing>"); }

// --- archives made or read by the tests themselves

struct Crafted {
    // For a folder the content is ignored; for a symlink it becomes the target and no data is
    // written.
    enum class Kind { file, folder, symlink };
    std::string name;
    std::string content; // the data, or the link's target
    Kind kind = Kind::file;
};

// Writes the entries in the order given and does not check their names, so paths outside the
// folder, links and duplicates can be made. A failed ASSERT leaves only this function: the calling
// test goes on, marked as failed.
void writeZip(const fs::path& path, const std::vector<Crafted>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(writer.get());
    ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK);
    for (const Crafted& crafted : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), crafted.name.c_str());
        archive_entry_set_perm(entry.get(), 0644);
        switch (crafted.kind) {
        case Crafted::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The size belongs to the header and has to be set before it is written; the data that
            // follows must match it.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(crafted.content.size()));
            break;
        case Crafted::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case Crafted::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), crafted.content.c_str());
            break;
        }
        ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << crafted.name;
        if (crafted.kind == Crafted::Kind::file) {
            ASSERT_EQ(archive_write_data(writer.get(), crafted.content.data(), crafted.content.size()),
                      static_cast<la_ssize_t>(crafted.content.size()));
        }
    }
    // Closing writes the zip's central directory, so its result is checked here. Left to the
    // deleter, an error at this point would go unnoticed.
    ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

// Every entry of a zip file, by name: its content, or "<folder>".
std::map<std::string, std::string> zipEntries(const fs::path& path) {
    // The map sorts by name, so tests compare contents and not the order in the archive. Of two
    // entries with the same name the later one wins.
    std::map<std::string, std::string> entries;
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    EXPECT_EQ(archive_read_open_filename(reader.get(), path.c_str(), 1 << 16), ARCHIVE_OK);
    // Owned by the reader and reused for the next header, so name and content are copied out in
    // each round and it is not freed here.
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        std::string content;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            content = "<folder>";
        } else {
            char chunk[4096];
            // Ends at zero, the end of the entry, and also at a negative error code, in which case
            // the content stays incomplete and the comparison in the test fails.
            for (la_ssize_t count; (count = archive_read_data(reader.get(), chunk, sizeof chunk)) > 0;)
                content.append(chunk, static_cast<size_t>(count));
        }
        entries[archive_entry_pathname(entry)] = content;
    }
    return entries;
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> names;
    for (const auto& [name, content] : entries) names.push_back(name);
    return names;
}

// All corrections made here share one date. An import leaves out an entry without a date, so a
// test that wants one taken must include it.
json correction(const std::string& before, const std::string& after) {
    return {{"before", before}, {"after", after}, {"date", 794'000'000.5}};
}

// Gives each test one machine to import into (history, settings and memory under Support) and the
// means to make archives for it, either by a real export from a separate Source folder or entry by
// entry. After each test it checks that no scratch folder is left behind, which holds for refused
// imports as well.
class Backup : public ::testing::Test {
protected:
    // Without the redirected cache folder the check in TearDown would look at the user's own
    // cache, so no test runs then.
    void SetUp() override { ASSERT_TRUE(cachesInPlace); }
    void TearDown() override {
        // Every operation removes its scratch folder, whatever happened.
        std::error_code error;
        // The parent may be missing when nothing was unpacked or packed in this test. If it exists
        // it has to be empty.
        EXPECT_TRUE(!fs::exists(ScratchFolder::parent()) || fs::is_empty(ScratchFolder::parent(), error));
    }

    static HistoryItem entry(const std::string& id, double created) {
        return {
            .id = id, .createdAt = UnixTime::date(created), .text = "text " + id, .rawText = "raw", .outcome = "ok"};
    }
    void addWithRecording(HistoryStore& store, const std::string& id, double created, float level) {
        HistoryItem item = entry(id, created);
        // The recording is saved first because the item has to carry the file name that saving
        // returns.
        item.audioFile = store.saveAudio(std::vector<float>(800, level), id);
        store.add(item);
    }

    // Changes the settings, history and memory of the fixture in place; tests that expect no
    // change take a copy of the settings beforehand.
    DataMigration::Summary importInto(const fs::path& archive) {
        return DataMigration::importBackup(archive, settings, history, memory, support);
    }

    // A backup of this machine (the history below and two memories), written by the export.
    fs::path exportedBackup(bool includeAudio = true) {
        // A store of its own, apart from the one imported into; otherwise the import would find
        // its entries already present.
        HistoryStore source(root / "Source" / "History");
        addWithRecording(source, "A1", 1'700'000'000, 0.5f);
        source.add(entry("B2", 1'700'000'100));
        // The habits are placed as files, since the export is given the folder and not a memory
        // object.
        put(root / "Source" / "corrections.json", json::array({correction("teh", "the")}).dump());
        put(root / "Source" / "liked.json", json::array({correction("raw", "liked")}).dump());
        const fs::path archive = root / (std::string("machine.") + DataMigration::fileExtension);
        DataMigration::exportBackup(archive, backupSettings, source, root / "Source", includeAudio);
        return archive;
    }

    // A zip with the manifest, the given settings and then `extra` entries.
    fs::path craftedBackup(const std::vector<Crafted>& extra, const std::string& settingsDocument = "{}") {
        std::vector<Crafted> entries{{"corvane-backup.json", R"({"format":1})"}, {"settings.json", settingsDocument}};
        // The extra entries come after the settings, so the archive has already offered a valid
        // change when a refused entry is reached.
        entries.insert(entries.end(), extra.begin(), extra.end());
        const fs::path archive = root / "crafted.zip";
        writeZip(archive, entries);
        return archive;
    }

    // The order of these members counts: the folder comes first, the paths and stores below it use
    // it, and destruction runs the other way round.
    tarvish::testing::TemporaryFolder root;
    const fs::path support = root / "Support";
    HistoryStore history{support / "History"};
    TarvishSettings settings;
    // Values that an import must not take over have to differ from the defaults, or the round trip
    // could not tell keeping from copying. The dictionary holds "foo" on purpose, to meet "FOO" on
    // the importing side.
    TarvishSettings backupSettings = [] {
        TarvishSettings other;
        other.trigger = HotkeyTrigger::rightOption;
        other.appearance = AppearanceMode::dark;
        other.historyDays = 90;
        other.keepAudio = true;
        other.audioDays = std::nullopt;
        other.audioCapMB = 2000;
        other.provider = ProviderKind::proxy;
        other.proxyURL = "https://proxy.example";
        other.llmVendor = LLMVendor::openai;
        other.llmModel = "gpt";
        other.microphoneUID = "usb-mic";
        other.sendContext = false;
        other.hasOnboarded = true;
        other.dictionary = {"Corvane", "foo"};
        other.contextExcluded = {"org.keepassxc.KeePassXC", "app.other"};
        return other;
    }();
    CorrectionMemory memory{support};

    // What the import handed to the memory, as (before, after) pairs.
    static std::vector<std::pair<std::string, std::string>> pairsOf(const std::vector<Correction>& entries) {
        // Leaves out the date, so tests can state what was imported without it.
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const Correction& entry : entries) pairs.emplace_back(entry.before, entry.after);
        return pairs;
    }
    std::vector<std::pair<std::string, std::string>> added() const { return pairsOf(memory.all()); }
    std::vector<std::pair<std::string, std::string>> likedResults() const { return pairsOf(memory.allLiked()); }
};

TEST_F(Backup, ARoundTripCarriesHistoryRecordingsHabitsAndSettings) {
    const fs::path archive = exportedBackup();
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, Files::ownerReadWrite);
    const auto entries = zipEntries(archive);
    // One recording for two history entries, because only A1 was given audio. The folder has an
    // entry of its own besides the file in it.
    EXPECT_EQ(namesOf(entries), (std::vector<std::string>{"audio/", "audio/A1.wav", "corrections.json",
                                                          "corvane-backup.json", "history.sqlite", "liked.json",
                                                          "settings.json"}));
    const json manifest = json::parse(entries.at("corvane-backup.json"));
    EXPECT_EQ(manifest.size(), 3u);
    EXPECT_EQ(manifest["format"], 1);
    EXPECT_TRUE(std::regex_match(manifest["createdAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_TRUE(manifest["host"].is_string());
    // The archive holds the settings complete, including those an import leaves alone. The choice
    // is made when importing, not when exporting.
    EXPECT_EQ(TarvishSettings::fromJSON(json::parse(entries.at("settings.json"))), backupSettings);

    // The backup holds the same id with the date 1,700,000,100. The older date must survive, which
    // shows that an existing entry is not overwritten.
    history.add(entry("B2", 1'600'000'000)); // present here already: kept as it is
    settings.dictionary = {"FOO"};
    settings.contextExcluded = {"app.other", "app.mine"};
    settings.llmModel = "mine";
    const TarvishSettings before = settings;

    // History counts A1 alone, since B2 was present. Terms count "Corvane" alone, since "foo"
    // equals "FOO". Habits add up one correction and one liked result.
    EXPECT_EQ(importInto(archive), (DataMigration::Summary{.historyAdded = 1, .termsAdded = 1, .habits = 2}));

    const auto items = history.recent(10);
    // Newest first: A1 at 1,700,000,000 precedes the local B2 at 1,600,000,000. Had the backup's
    // B2 replaced it, the order would be reversed.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "A1");
    EXPECT_EQ(items[0].audioFile, "audio/A1.wav");
    EXPECT_EQ(items[1].createdAt, UnixTime::date(1'600'000'000));
    EXPECT_EQ(contentOf(support / "History" / "audio" / "A1.wav"), entries.at("audio/A1.wav"));
    EXPECT_EQ(added(), (std::vector<std::pair<std::string, std::string>>{{"teh", "the"}}));
    EXPECT_EQ(likedResults(), (std::vector<std::pair<std::string, std::string>>{{"raw", "liked"}}));

    // Taken from the backup.
    EXPECT_EQ(settings.trigger, HotkeyTrigger::rightOption);
    EXPECT_EQ(settings.appearance, AppearanceMode::dark);
    EXPECT_EQ(settings.historyDays, 90);
    EXPECT_TRUE(settings.keepAudio);
    EXPECT_EQ(settings.audioDays, std::nullopt);
    EXPECT_EQ(settings.audioCapMB, 2000);
    // Kept from this machine.
    EXPECT_EQ(settings.provider, before.provider);
    EXPECT_EQ(settings.proxyURL, before.proxyURL);
    EXPECT_EQ(settings.llmVendor, before.llmVendor);
    EXPECT_EQ(settings.llmModel, "mine");
    EXPECT_EQ(settings.microphoneUID, before.microphoneUID);
    EXPECT_EQ(settings.sendContext, before.sendContext);
    EXPECT_EQ(settings.hasOnboarded, before.hasOnboarded);
    // Merged.
    EXPECT_EQ(settings.dictionary, (std::vector<std::string>{"FOO", "Corvane"}));
    // Compared as a set because the order is left open. The size below then rules out that the
    // shared entry was added twice.
    EXPECT_EQ(std::set<std::string>(settings.contextExcluded.begin(), settings.contextExcluded.end()),
              (std::set<std::string>{"app.other", "app.mine", "org.keepassxc.KeePassXC"}));
    EXPECT_EQ(settings.contextExcluded.size(), 3u);
}

TEST_F(Backup, ExportLeavesOutWhatIsNotThere) {
    HistoryStore source(root / "Source" / "History");
    source.add(entry("A1", 1'700'000'000));
    const fs::path archive = root / "backup.corvanebackup";
    const std::vector<std::string> bare{"corvane-backup.json", "history.sqlite", "settings.json"};

    // The source folder has no corrections or liked results, so these are left out without an
    // error, and with audio switched off the recordings folder gets no entry either.
    DataMigration::exportBackup(archive, settings, source, root / "Source", false);
    EXPECT_EQ(namesOf(zipEntries(archive)), bare);

    fs::remove_all(root / "Source" / "History" / "audio"); // recordings asked for, but there is no folder
    // Writes over the archive from the first export, so the same path also tests replacing a
    // finished backup.
    DataMigration::exportBackup(archive, settings, source, root / "Source", true);
    EXPECT_EQ(namesOf(zipEntries(archive)), bare);
}

TEST_F(Backup, AFailedArchiveLeavesTheDestinationAsItWas) {
    const fs::path destination = root / "out" / "backup.corvanebackup";
    put(destination, "the previous backup");
    // The first entry can be written and the second cannot be read, so the failure comes in the
    // middle of the archive and not before it is begun.
    EXPECT_THROW(BackupArchive::write(destination, {BackupArchive::Entry::bytes("settings.json", "{}"),
                                                    BackupArchive::Entry::file("liked.json", root / "missing")}),
                 std::system_error);
    EXPECT_EQ(contentOf(destination), "the previous backup");
    // A single directory entry means that no partly written file was left beside the old backup.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

TEST_F(Backup, AnArchiveWithoutAManifestIsNotABackup) {
    HistoryStore source(root / "Source" / "History");
    source.add(entry("A1", 1'700'000'000));
    source.exportDatabase(root / "history.sqlite");
    const fs::path archive = root / "plain.zip";
    // Database and settings are both valid, so the missing manifest is the one reason to refuse.
    // Nothing of the history may be merged before that is noticed.
    writeZip(archive, {{"history.sqlite", contentOf(root / "history.sqlite")}, {"settings.json", "{}"}});
    try {
        importInto(archive);
        FAIL() << "the import should have failed";
    } catch (const MigrationError& error) {
        EXPECT_EQ(error.kind(), MigrationError::Kind::notABackup);
        EXPECT_STREQ(error.what(), "这不是Corvane的备份文件");
    }
    EXPECT_TRUE(history.recent(10).empty());
}

TEST_F(Backup, AnEarlierIdentitysBackupImportsLikeACurrentOne) {
    const fs::path archive = root / "earlier.zip";
    // The other manifest name is accepted, even with no format in it. The archive has no database
    // and no settings either, and their absence is not reported as a failure.
    writeZip(archive, {{"tarvish-backup.json", "{}"},
                       {"corrections.json", json::array({correction("a", "b"), correction("c", "d")}).dump()}});
    EXPECT_EQ(importInto(archive), (DataMigration::Summary{.habits = 2}));
    EXPECT_EQ(added().size(), 2u);
}

// A term in another normalisation form ("Café" with a combining accent) is the same term; one holding
// a line break is no term.
TEST_F(Backup, DictionaryTermsAreAddedOnceIgnoringCaseAndNormalisationForm) {
    struct Case {
        std::vector<std::string> current;
        std::vector<std::string> expected;
        std::int64_t added;
    };
    // The backup offers five terms, of which two are distinct and valid. With both present nothing
    // is added; with an empty or unrelated list "Foo" and "Café" are added in the spelling met
    // first, which for the second is the one with the combining accent.
    for (const Case& c : std::vector<Case>{{{"FOO", "Café"}, {"FOO", "Café"}, 0},
                                           {{}, {"Foo", "Cafe\u0301"}, 2},
                                           {{"bar"}, {"bar", "Foo", "Cafe\u0301"}, 2}}) {
        settings.dictionary = c.current;
        // In the raw string the escapes are left for the JSON parser to decode, while in the
        // expected lists the compiler does it. Both give the same bytes.
        const fs::path archive =
            craftedBackup({}, R"({"dictionary":["Foo","foo","Cafe\u0301","café","two\nlines"]})");
        EXPECT_EQ(importInto(archive).termsAdded, c.added);
        EXPECT_EQ(settings.dictionary, c.expected);
    }
}

TEST_F(Backup, DamagedPartsSkipOnlyThemselvesAndAreNamedInTheSummary) {
    // Lies on disk without a history entry: the import then adds entry A1 but must leave this file
    // as it is.
    put(support / "History" / "audio" / "A1.wav", "the recording already here");
    HistoryStore source(root / "Source" / "History");
    source.add(entry("A1", 1'700'000'000));
    source.exportDatabase(root / "history.sqlite");
    settings.dictionary = {"kept"};
    const TarvishSettings before = settings;
    const json incomplete = json::array({json{{"before", "x"}, {"after", "y"}}}); // no date: left out

    // Two parts are damaged, the settings and the single correction. The history, the new
    // recording and the liked result must still arrive.
    const fs::path archive = craftedBackup({{"history.sqlite", contentOf(root / "history.sqlite")},
                                            {"audio/A1.wav", "the backup's recording"},
                                            {"audio/C3.wav", "a new recording"},
                                            {"corrections.json", incomplete.dump()},
                                            {"liked.json", json::array({correction("r", "l")}).dump()}},
                                           "{ damaged");
    // Only the unreadable settings set a flag. The correction without a date shows merely in the
    // count: one habit, the liked result.
    EXPECT_EQ(importInto(archive),
              (DataMigration::Summary{.historyAdded = 1, .termsAdded = 0, .habits = 1, .settingsFailed = true}));
    // Settings are taken completely or not at all, so the dictionary stays untouched as well.
    EXPECT_EQ(settings, before);
    EXPECT_TRUE(added().empty());
    EXPECT_EQ(likedResults().size(), 1u);
    EXPECT_EQ(contentOf(support / "History" / "audio" / "A1.wav"), "the recording already here");
    EXPECT_EQ(contentOf(support / "History" / "audio" / "C3.wav"), "a new recording");
}

TEST_F(Backup, OnlyTheBackupsOwnEntriesAreTakenAndRecordingsOnlyInTheHistorysForm) {
    // Unknown entries are passed over without an error, in contrast to the names and links below
    // that make the whole archive fail.
    const fs::path archive = craftedBackup({{"__MACOSX/", "", Crafted::Kind::folder},
                                            {"__MACOSX/._settings.json", "resource fork"},
                                            {"notes.txt", "not part of a backup"},
                                            {"audio/", "", Crafted::Kind::folder},
                                            {"audio/B2.wav", "a recording"},
                                            {"audio/notes.txt", "not a recording"},
                                            {"audio/.hidden.wav", "hidden"},
                                            {"audio/deeper/D4.wav", "too deep"}});
    // The summary stays at zero although a recording is copied, because it does not count
    // recordings.
    EXPECT_EQ(importInto(archive), DataMigration::Summary{});
    std::vector<std::string> recordings;
    for (const auto& file : fs::directory_iterator(support / "History" / "audio"))
        recordings.push_back(file.path().filename().string());
    // Taken are visible .wav files directly in the audio folder; other types, hidden names and
    // deeper folders are not.
    EXPECT_EQ(recordings, std::vector<std::string>{"B2.wav"});
}

// Each archive holds, before its hostile entry, settings that would change this machine's: a refused
// archive must not have merged them, nor anything else.
TEST_F(Backup, HostileArchivesAreRefusedWholeAndChangeNothing) {
    put(root / "outside" / "target.txt", "outside");
    const std::string outside = (root / "outside").string();
    // Four cases concern the path, three a link, one the size and one a repeated name. In the
    // last, the settings written by craftedBackup come first and the second copy makes the archive
    // invalid, so neither is used.
    const struct Case {
        const char* what;
        std::vector<Crafted> entries;
    } cases[] = {
        {"parent folder", {{"../escape.txt", "escaped"}}},
        {"parent folder inside the recordings", {{"audio/../../escape.wav", "escaped"}}},
        {"absolute path", {{outside + "/absolute.txt", "escaped"}}},
        {"dot component", {{"./settings.json", "{}"}}},
        {"link to a file outside", {{"audio/link.wav", outside + "/target.txt", Crafted::Kind::symlink}}},
        {"link in place of a backup file", {{"liked.json", "/etc/passwd", Crafted::Kind::symlink}}},
        {"link to a folder outside", {{"audio", outside, Crafted::Kind::symlink}, {"audio/E5.wav", "through"}}},
        {"oversized document", {{"liked.json", std::string(BackupArchive::documentLimit + 1, ' ')}}},
        {"entry given twice", {{"settings.json", R"({"appearance":"light"})"}}},
    };
    settings.dictionary = {"kept"};
    const TarvishSettings before = settings;
    for (const Case& c : cases) {
        const fs::path archive =
            craftedBackup(c.entries, R"({"appearance":"dark","dictionary":["new"],"provider":"proxy"})");
        try {
            importInto(archive);
            ADD_FAILURE() << c.what << ": the import should have failed";
        } catch (const MigrationError& error) {
            // Whatever the reason, the user sees one kind of error with one message; the label of
            // the case is what tells them apart in a failure.
            EXPECT_EQ(error.kind(), MigrationError::Kind::archive) << c.what;
            EXPECT_STREQ(error.what(), "打包或解包失败");
        }
        EXPECT_EQ(settings, before) << c.what;
        // is_empty throws for a missing folder, so this also relies on the history store having
        // created its audio folder.
        EXPECT_TRUE(fs::is_empty(support / "History" / "audio")) << c.what;
        EXPECT_FALSE(fs::exists(root / "escape.txt")) << c.what;
        EXPECT_FALSE(fs::exists(root / "outside" / "absolute.txt")) << c.what;
        EXPECT_FALSE(fs::exists(root / "outside" / "E5.wav")) << c.what;
        // Writing through a link would change this file without creating a new one, so its content
        // is compared as well.
        EXPECT_EQ(contentOf(root / "outside" / "target.txt"), "outside") << c.what;
    }
}

TEST_F(Backup, AnEntryDeclaredLargerThanABackupAllowsIsRefusedBeforeAnythingIsUnpacked) {
    // The small entry comes first and is valid. That it is not on disk afterwards shows that all
    // sizes are checked before the first entry is unpacked.
    writeZip(root / "large.zip",
             {{"settings.json", "{}"}, {"liked.json", std::string(BackupArchive::documentLimit + 1, ' ')}});
    fs::create_directories(root / "unpacked");
    // Calling unpack directly gives the archive's own failure type, which importBackup passes on
    // as a MigrationError.
    EXPECT_THROW(BackupArchive::unpack(root / "large.zip", root / "unpacked"), BackupArchive::Failure);
    EXPECT_TRUE(fs::is_empty(root / "unpacked"));
}

TEST_F(Backup, AHistoryDatabaseThatIsNotAnSQLiteFileIsRefusedOnItsFirstBytes) {
    // Covers a wrong beginning and one that is too short. The text differs from the real signature
    // at the version digit, so comparing just the word SQLite would not be enough.
    const struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"zeros", std::string(4 << 20, '\0')},
        {"text", "SQLite format 2 and then some"},
        {"shorter than the signature", "SQLite"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        writeZip(root / "zeros.zip", {{"corvane-backup.json", R"({"format":1})"}, {"history.sqlite", c.content}});
        const fs::path unpacked = root / "unpacked";
        fs::remove_all(unpacked);
        // A fresh folder for each case, so a file from the previous round cannot influence the
        // size measured below.
        fs::create_directories(unpacked);
        EXPECT_THROW(BackupArchive::unpack(root / "zeros.zip", unpacked), BackupArchive::Failure) << c.what;
        std::error_code error;
        // For a missing file this overload returns the largest possible value and not zero, so the
        // check asks for a file that was created and then received no byte.
        EXPECT_EQ(fs::file_size(unpacked / "history.sqlite", error), 0u) << c.what << ": nothing of it is written";
        fs::remove_all(root / "zeros.zip");
    }
}

TEST_F(Backup, ArchivesThatAreNotIntactZipFilesAreRefused) {
    const fs::path whole = exportedBackup();
    const std::string bytes = contentOf(whole);
    std::string flipped = bytes;
    // The exclusive or with a value other than zero changes the byte whatever it was, so the data
    // no longer fits its checksum.
    flipped[200] = static_cast<char>(flipped[200] ^ 0x55); // inside the history database's compressed data
    const struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"not a zip", "just some text"},
        {"cut short", bytes.substr(0, bytes.size() / 2)},
        {"damaged data", flipped},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        put(root / "broken.zip", c.content);
        try {
            importInto(root / "broken.zip");
            ADD_FAILURE() << c.what << ": the import should have failed";
        } catch (const MigrationError& error) {
            EXPECT_EQ(error.kind(), MigrationError::Kind::archive) << c.what;
        }
        // The backup these cases are made from holds two entries, so an empty history shows that
        // nothing readable was merged before the damage was found.
        EXPECT_TRUE(history.recent(10).empty()) << c.what;
        EXPECT_EQ(settings, TarvishSettings{}) << c.what;
    }
}

TEST_F(Backup, ADamagedHistoryDatabaseStopsTheImportBeforeAnythingIsMerged) {
    history.add(entry("mine", 1'700'000'000));
    // The length of 16 is needed because the signature ends in a zero byte, where construction
    // from the bare literal would stop. The file therefore passes the check on its first bytes,
    // and the damage shows when SQLite reads it.
    const fs::path archive = craftedBackup({{"history.sqlite", std::string("SQLite format 3\0", 16) + std::string(8192, 'x')},
                                            {"audio/F6.wav", "a recording"},
                                            {"corrections.json", json::array({correction("a", "b")}).dump()}},
                                           R"({"appearance":"dark"})");
    // The store's own error comes through unchanged here, not as a MigrationError, because
    // unpacking succeeded and reading the database failed.
    EXPECT_THROW(importInto(archive), HistoryStore::StoreError);
    EXPECT_EQ(history.recent(10).size(), 1u);
    // Recordings, corrections and settings in this archive are all valid. That none of them
    // arrives shows that the database is read before any of them is merged.
    EXPECT_FALSE(fs::exists(support / "History" / "audio" / "F6.wav"));
    EXPECT_TRUE(added().empty());
    EXPECT_EQ(settings, TarvishSettings{});
}

} // namespace
} // namespace tarvish
